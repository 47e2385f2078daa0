// Strangers with many addresses: each test floods the real engine from several or many
// 127.x source addresses at once and checks that an honest guest's "diskinfo" and login
// are still answered within the client's 2 s wait (the one deadline the client has), and
// that a transfer names no host but its sender.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "common/codec.h"
#include "common/frames.h"
#include "support/transfer_client.h"
#include "support/wait_for.h"

namespace ravizo::testing {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";
constexpr int kClientWaitMs = 2000;  // the login window's only time-out
constexpr std::uint32_t kHonest = 0x7F000064;  // 127.0.0.100

using ravizo::testing::waitFor;

// Runs `attack` on a thread of its own until the object goes.
class Attack {
public:
    template <typename F>
    explicit Attack(F attack) : thread_([this, attack]() mutable { attack(stop_); }) {}
    ~Attack() {
        stop_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The honest guest at kHonest, account HONEST registered and logged in before the attack:
// `rounds` times a "diskinfo" and a login, each of which must be answered within the
// client's wait.
void expectHonestServed(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(request("diskinfo", kClientWaitMs, kHonest), "diskinfo|512|0");
        EXPECT_EQ(request("userlogin|HONEST|h-secret", kClientWaitMs, kHonest), "userloginok");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
}

// Sends `datagram` from each socket in turn, `perSocket` times, for as long as the attack
// lasts; replies are read and thrown away so they cost the attacker nothing.
void flood(std::vector<net::UdpSocket>& sockets, const std::string& datagram, int perSocket,
           const std::atomic<bool>& stop, std::chrono::milliseconds pause) {
    while (!stop) {
        for (auto& s : sockets) {
            for (int i = 0; i < perSocket; ++i) s.sendTo(datagram, {net::kLoopback, 11436});
            while (s.receiveFrom(nullptr, 0)) {
            }
        }
        std::this_thread::sleep_for(pause);
    }
}

std::vector<net::UdpSocket> socketsAt(std::uint32_t first, int count) {
    std::vector<net::UdpSocket> sockets;
    for (int i = 0; i < count; ++i)
        if (auto s = net::UdpSocket::bind(0, first + static_cast<std::uint32_t>(i)))
            sockets.push_back(std::move(*s));
    return sockets;
}

class HostileFairness : public ::testing::Test {
protected:
    // `pcs` accounts PC0.. each bound to its own address (pcAddress), plus HONEST.
    void start(int pcs) {
        engine_.emplace(settingsWithPcs(pcs));
        for (int i = 0; i < pcs; ++i) makeUserFolders(*engine_, pcUser(i));
        ASSERT_TRUE(engine_->start());
        ASSERT_TRUE(registerAndLogin("HONEST", "h-secret", kHonest));
    }
    std::optional<EngineProcess> engine_;
};

// 25 PCs hold four transfers each and feed them a 1-byte frame every 4 s: inside every 5 s
// wait, so only the reserve of short-command slots keeps the engine answering, and only the
// pace's floor ends the conversations.
TEST_F(HostileFairness, TricklingTransfersFromManyAddressesLeaveShortCommandsServed) {
    constexpr int kPcs = 25;
    start(kPcs);
    std::vector<TransferListener> listeners;
    for (int i = 0; i < kPcs; ++i) {
        listeners.emplace_back(pcAddress(i));
        ASSERT_TRUE(listeners.back().listening());
    }
    for (int i = 0; i < kPcs; ++i)
        for (int n = 0; n < 4; ++n)
            sendCommand("userup|" + listeners[i].host() + "|" + pcUser(i) + "|\\", pcAddress(i));
    std::vector<net::TcpStream> streams;
    const std::string list = frames::makeFrame(packText("slow.bin"));
    waitFor([&] {
        for (auto& l : listeners)
            while (auto s = l.accept(0))
                if (s->sendAll(list, 1000)) streams.push_back(std::move(*s));
        return streams.size() >= static_cast<std::size_t>(kPcs * 4);
    }, 6000);
    // Without a reserve all 100 would be connected; the attack is real either way.
    ASSERT_GE(streams.size(), 50u);

    std::atomic<int> open{static_cast<int>(streams.size())};
    {
        Attack trickle([&](const std::atomic<bool>& stop) {
            std::vector<bool> alive(streams.size(), true);
            const std::string frame = frames::makeFrame("x");
            auto next = Clock::now();
            while (!stop && open > 0) {
                if (Clock::now() >= next) {
                    for (std::size_t i = 0; i < streams.size(); ++i) {
                        if (!alive[i]) continue;
                        // The answers are read as they come; a closed connection is over.
                        while (alive[i] && streams[i].waitReadable(0))
                            if (!streams[i].receiveSome(64, 0)) alive[i] = false;
                        if (alive[i] && !streams[i].sendAll(frame, 200)) alive[i] = false;
                        if (!alive[i]) --open;
                    }
                    next += std::chrono::seconds(4);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        expectHonestServed(4);
        // The pace's floor ends every one of them, however long each frame stays inside
        // its own wait.
        EXPECT_TRUE(waitFor([&] { return open == 0; }, 90000)) << open << " still open";
    }
}

// Four PCs each ask to delete 10,000 missing paths 11 levels deep, ten times a second:
// each such request costs the engine far more than a short one, and is charged so.
TEST_F(HostileFairness, DeleteFloodFromFourAddressesLeavesOthersServed) {
    constexpr int kPcs = 4;
    start(kPcs);
    std::string paths;
    for (int i = 0; i < 10000; ++i)
        paths += "\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\" + std::to_string(i) + "*";
    std::vector<std::string> datagrams;
    for (int i = 0; i < kPcs; ++i)
        datagrams.push_back(packText("delit|" + pcUser(i) + "|" + paths));
    std::vector<net::UdpSocket> sockets = socketsAt(pcAddress(0), kPcs);
    ASSERT_EQ(sockets.size(), static_cast<std::size_t>(kPcs));
    Attack attack([&](const std::atomic<bool>& stop) {
        while (!stop) {
            for (int i = 0; i < kPcs; ++i) {
                sockets[i].sendTo(datagrams[i], {net::kLoopback, 11436});
                while (sockets[i].receiveFrom(nullptr, 0)) {
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));  // let the backlog build
    expectHonestServed(5);
}

// 25 addresses try names without accounts, about a thousand a second: each would cost a
// full hash, so an address's failures are budgeted before any hash is computed.
TEST_F(HostileFairness, UnknownNameLoginFloodFromManyAddressesLeavesLoginsServed) {
    start(0);
    constexpr int kAddresses = 25;
    std::vector<net::UdpSocket> sockets = socketsAt(0x7F060001, kAddresses);
    ASSERT_EQ(sockets.size(), static_cast<std::size_t>(kAddresses));
    std::vector<std::atomic<int>> replies(sockets.size());
    Attack attack([&](const std::atomic<bool>& stop) {
        for (int n = 0; !stop; ++n) {
            const std::string datagram =
                packText("userlogin|NOBODY" + std::to_string(n) + "|guess" + std::to_string(n));
            for (std::size_t i = 0; i < sockets.size(); ++i) {
                sockets[i].sendTo(datagram, {net::kLoopback, 11436});
                while (sockets[i].receiveFrom(nullptr, 0)) ++replies[i];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    });
    // Every address is at it (its first names are still being checked) before the guest
    // comes.
    ASSERT_TRUE(waitFor([&] {
        return std::all_of(replies.begin(), replies.end(), [](const auto& n) { return n > 0; });
    }));
    expectHonestServed(6);
}

// 250 addresses, each keeping its share of the queue full of valid "diskinfo".
TEST_F(HostileFairness, ValidRequestsFromManyAddressesLeaveOthersServed) {
    start(0);
    std::vector<net::UdpSocket> sockets = socketsAt(0x7F070001, 250);
    ASSERT_EQ(sockets.size(), 250u);
    const std::string datagram = packText("diskinfo");
    Attack attack([&](const std::atomic<bool>& stop) {
        flood(sockets, datagram, 8, stop, std::chrono::milliseconds(200));
    });
    std::this_thread::sleep_for(std::chrono::seconds(1));
    expectHonestServed(5);
}

// Field 2 of a transfer is the sender's own dotted address: anything else, a host name
// that would resolve to the sender included, gets no connection and a line for the
// operator. Only the exact dotted form connects.
TEST_F(HostileFairness, TransferFieldTwoIsTheSendersDottedAddressOnly) {
    start(1);
    const std::uint32_t pc = pcAddress(0);
    TransferListener listener(pc);
    ASSERT_TRUE(listener.listening());
    const std::string dotted = listener.host();
    const std::string refused[] = {
        "localhost",           // /etc/hosts would give loopback; never asked
        "pc0.invalid",         // a resolver would be asked and could take seconds
        "127.4.0.1.",          // "127.4.0.1" is pcAddress(0)
        "127.4.0.01",          // a leading zero
        "127.4.1",             // the short forms inet_aton takes
        "2130968577",          // the same address as one number
        " 127.4.0.1",
        std::string("127.4.0.1\0", 10),
        "127.0.0.1",           // an address, but not the sender's
        "",
    };
    ASSERT_EQ(dotted, "127.4.0.1");
    for (const std::string& field : refused) {
        SCOPED_TRACE(field);
        for (const char* command : {"userup", "userdown", "upsave", "downsave"}) {
            SCOPED_TRACE(command);
            const std::string tail = std::string(command) == "userdown" ? "|\\|a.txt" : "|\\";
            sendCommand(std::string(command) + "|" + field + "|" + pcUser(0) + tail, pc);
            EXPECT_FALSE(listener.accept(300));
        }
    }
    EXPECT_TRUE(waitFor([&] {
        return engine_->errorOutput().find("names \"localhost\" as its address") !=
               std::string::npos;
    }));
    auto stream = startTransfer(listener, "userup|" + dotted + "|" + pcUser(0) + "|\\");
    ASSERT_TRUE(stream);
    EXPECT_TRUE(playUpload(*stream, {{"a.txt", "fine"}}));
}

}  // namespace
}  // namespace ravizo::testing
