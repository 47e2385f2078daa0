// The slot table: at most 100 workers, each holding its slot 100 ms after replying; a
// datagram that waits while all are busy is served when one frees, with nothing else sent,
// however many wait.
#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/codec.h"
#include "support/engine_process.h"

namespace ravizo::testing {
namespace {

constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n";

struct Burst {
    std::vector<net::UdpSocket> sockets;
    std::chrono::steady_clock::time_point sent;
};

// Sends "diskinfo" from `clients` sockets at once, each at an address of its own (127.5.x.y):
// the engine lets one address queue only a few datagrams.
Burst sendBurst(int clients) {
    Burst burst;
    for (int i = 0; i < clients; ++i)
        burst.sockets.push_back(*net::UdpSocket::bind(0, 0x7F050001 + static_cast<std::uint32_t>(i)));
    const std::string datagram = packText("diskinfo");
    burst.sent = std::chrono::steady_clock::now();
    for (auto& s : burst.sockets) s.sendTo(datagram, net::Address{net::kLoopback, 11436});
    return burst;
}

// Waits up to `seconds` for one reply per socket; the arrival times after the burst was
// sent, in milliseconds and in order, of the replies that are the right answer.
std::vector<double> rightAnswers(Burst& burst, int seconds) {
    std::vector<pollfd> fds;
    for (auto& s : burst.sockets) fds.push_back({s.fd(), POLLIN, 0});
    std::vector<double> arrivalsMs;
    std::size_t open = fds.size();
    const auto deadline = burst.sent + std::chrono::seconds(seconds);
    while (open > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(fds.data(), fds.size(), 100) <= 0) continue;
        const auto now = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            auto reply = burst.sockets[i].receiveFrom(nullptr, 0);
            fds[i].fd = -1;  // one reply per client
            --open;
            if (reply && unpackText(*reply) == "diskinfo|512|30")
                arrivalsMs.push_back(std::chrono::duration<double, std::milli>(now - burst.sent).count());
        }
    }
    std::sort(arrivalsMs.begin(), arrivalsMs.end());
    return arrivalsMs;
}

TEST(EngineSlots, BurstBeyondOneHundredIsServedAsSlotsFree) {
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    // The start-up probe's slot may still be pausing: one slot fewer only makes the 101st
    // answer later, which the lower bound below allows.
    constexpr int kClients = 150;
    Burst burst = sendBurst(kClients);
    const std::vector<double> arrivalsMs = rightAnswers(burst, 10);
    ASSERT_EQ(arrivalsMs.size(), static_cast<std::size_t>(kClients));
    // The 101st answer needs a slot whose worker has paused 100 ms after its reply, and no
    // reply leaves before the burst was sent.
    EXPECT_GE(arrivalsMs[100], 100.0);
}

// Far more datagrams at once than the socket's default receive buffer holds: while they
// wait for slots none is dropped.
TEST(EngineSlots, BurstBeyondTheSocketBufferLosesNothing) {
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    constexpr int kClients = 500;
    Burst burst = sendBurst(kClients);
    EXPECT_EQ(rightAnswers(burst, 15).size(), static_cast<std::size_t>(kClients));
}

}  // namespace
}  // namespace ravizo::testing
