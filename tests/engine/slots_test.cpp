// The slot table: at most 100 workers, each holding its slot 100 ms after replying; a
// datagram that waits while all are busy is served when one frees, with nothing else sent.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/codec.h"
#include "support/engine_process.h"

namespace ravizo::testing {
namespace {

TEST(EngineSlots, BurstBeyondOneHundredIsServedAsSlotsFree) {
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n");
    ASSERT_TRUE(engine.start());
    // Let the start-up probe's slot free again.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    constexpr int kClients = 150;
    std::vector<net::UdpSocket> sockets;
    for (int i = 0; i < kClients; ++i) sockets.push_back(*net::UdpSocket::bind(0, net::kLoopback));
    const std::string datagram = packText("diskinfo");
    const auto start = std::chrono::steady_clock::now();
    for (auto& s : sockets) s.sendTo(datagram, net::Address{net::kLoopback, 11436});

    std::vector<pollfd> fds;
    for (auto& s : sockets) fds.push_back({s.fd(), POLLIN, 0});
    std::vector<double> arrivalsMs;
    const auto deadline = start + std::chrono::seconds(10);
    while (arrivalsMs.size() < kClients && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            auto reply = sockets[i].receiveFrom(nullptr, 0);
            fds[i].fd = -1;  // one reply per client
            ASSERT_TRUE(reply);
            EXPECT_EQ(unpackText(*reply), "diskinfo|512|30");
            arrivalsMs.push_back(std::chrono::duration<double, std::milli>(now - start).count());
        }
    }
    ASSERT_EQ(arrivalsMs.size(), static_cast<std::size_t>(kClients));
    std::sort(arrivalsMs.begin(), arrivalsMs.end());
    // The 101st answer needs a slot whose worker has paused 100 ms after its reply, and no
    // reply leaves before the burst was sent.
    EXPECT_GE(arrivalsMs[100], 100.0);
}

}  // namespace
}  // namespace ravizo::testing
