// A café LAN is full of strangers: each test plays one attack a guest could make against the
// real engine, small and bounded, and checks that it stops where the limits say (see
// docs/security.md). Several need source addresses of their own: 127.0.0.x.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/codec.h"
#include "common/frames.h"
#include "common/profile.h"
#include "support/transfer_client.h"
#include "support/wait_for.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";

std::uint32_t ip(int last) { return 0x7F000000u + static_cast<std::uint32_t>(last); }
std::string ipText(int last) { return net::Address{ip(last), 0}.ipText(); }

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Whether a TCP connection to `to` is being attempted (SYN_SENT) in this network namespace.
bool connectingTo(const net::Address& to) {
    char remote[32];
    std::snprintf(remote, sizeof remote, "%08X:%04X", __builtin_bswap32(to.ip), to.port);
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // column titles
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, rem, state;
        fields >> slot >> local >> rem >> state;
        if (rem == remote && state == "02") return true;
    }
    return false;
}

using ravizo::testing::waitFor;

bool served(const std::string& user, std::uint32_t from) {
    return request("dirlist|" + user + "|\\", 1500, from).has_value();
}

// --- Finding 1: a binding ends --------------------------------------------------------------

TEST(HostileGuest, NextGuestAtThePcDoesNotInheritTheLastOnesFiles) {
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "a-secret", ip(1)));
    ASSERT_TRUE(served("ALICE", ip(1)));
    // Bob sits down at the same PC and logs in to his own account.
    ASSERT_TRUE(registerAndLogin("BOB", "b-secret", ip(1)));
    EXPECT_TRUE(served("BOB", ip(1)));
    EXPECT_FALSE(served("ALICE", ip(1))) << "Alice's name alone still opens her files";
    EXPECT_FALSE(request("delit|ALICE|x*", 1500, ip(1)).has_value());
    // Alice, now elsewhere, logs in there and is served again.
    ASSERT_EQ(request("userlogin|ALICE|a-secret", 2000, ip(2)), "userloginok");
    EXPECT_TRUE(served("ALICE", ip(2)));
    EXPECT_TRUE(served("BOB", ip(1)));
}

// The idle time is kept in the settings file, so it holds across restarts.
TEST(HostileGuest, BindingUnusedForTheIdleTimeServesNothing) {
    struct Case {
        const char* what;
        std::string idleSetting;  // BINDINGIDLE line, or ""
        std::int64_t unusedSeconds;
        bool servedAfter;
    };
    const Case cases[] = {
        {"default, used 10 minutes ago", "", 600, true},
        {"default, unused for 61 minutes", "", 61 * 60, false},
        {"default, unused for a day", "", 86400, false},
        {"5 minutes, used 4 minutes ago", "BINDINGIDLE=5\r\n", 240, true},
        {"5 minutes, unused for 6", "BINDINGIDLE=5\r\n", 360, false},
        {"nonsense setting falls back to 60", "BINDINGIDLE=0\r\n", 30 * 60, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\n" + c.idleSetting +
                             "[ALICE]\r\nPASSWORD=x\r\n[USERLOGINIP]\r\nALICE=127.0.0.1\r\n"
                             "[USERLOGINUSE]\r\nALICE=" +
                             std::to_string(unixNow() - c.unusedSeconds) + "\r\n");
        makeUserFolders(engine, "ALICE");
        ASSERT_TRUE(engine.start());
        EXPECT_EQ(served("ALICE", ip(1)), c.servedAfter);
    }
}

// --- Finding 2: names and command texts are bounded -------------------------------------------

TEST(HostileGuest, LongNamesAreRefusedBeforeAnythingKeepsThem) {
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    const std::string longest(64, 'N'), tooLong(65, 'N');
    EXPECT_EQ(request("userreg|" + longest + "|pw"), "userregok");
    EXPECT_EQ(request("userreg|" + tooLong + "|pw"), "userregno");
    EXPECT_EQ(request("userlogin|" + tooLong + "|pw"), "userloginno");
    EXPECT_EQ(request("userpass|" + tooLong + "|pw|new"), "userpassno");

    [[maybe_unused]] const long rssBefore = processStatusKiB(engine.pid(), "VmRSS");
    // 200 KiB names pack into a few hundred bytes each.
    const std::string huge(200 * 1024, 'X');
    for (int i = 0; i < 40; ++i) {
        const std::string name = huge + std::to_string(i);
        EXPECT_EQ(request("userlogin|" + name + "|wrong"), "userloginno");
        if (i < 3) {
            EXPECT_EQ(request("userreg|" + name + "|pw"), "userregno");
        }
    }
    [[maybe_unused]] const long rssAfter = processStatusKiB(engine.pid(), "VmRSS");
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine holds freed memory, so only a plain build can tell.
    EXPECT_LT(rssAfter - rssBefore, 4 * 1024) << "KiB kept for refused names";
#endif
    EXPECT_LT(fs::file_size(engine.settingsPath()), 4096u);
    // A command text beyond 256 KiB is not even decoded: no answer at all.
    EXPECT_FALSE(request("userlogin|" + std::string(300 * 1024, 'X') + "|pw", 1000).has_value());
    EXPECT_EQ(request("userlogin|" + longest + "|pw"), "userloginok");
}

// --- Finding 3: one guest cannot stop the engine serving anyone -------------------------------

// A listener whose backlog is full: connections to it neither complete nor fail.
struct DeafListener {
    std::optional<net::TcpListener> listener;
    std::vector<net::TcpStream> fillers;
    explicit DeafListener(std::uint32_t at) {
        listener = net::TcpListener::listen(frames::kTransferPort, at, 0);
        for (int i = 0; i < 4; ++i)
            if (auto s = net::TcpStream::connect({at, frames::kTransferPort}, 300))
                fillers.push_back(std::move(*s));
    }
};

TEST(HostileGuest, TransfersToADeafListenerTakeNoMoreThanTheirSourcesShare) {
    EngineProcess engine(settingsWithUser("MALLORY", ipText(5)));
    makeUserFolders(engine, "MALLORY");
    ASSERT_TRUE(engine.start());
    DeafListener deaf(ip(5));
    ASSERT_TRUE(deaf.listener);
    const auto sent = Clock::now();
    for (int i = 0; i < 120; ++i) sendCommand("userup|" + ipText(5) + "|MALLORY|\\", ip(5));
    // The engine is knocking at the deaf listener, each knock for up to the connect time-out.
    ASSERT_TRUE(waitFor([&] { return connectingTo({ip(5), frames::kTransferPort}); }));
    EXPECT_EQ(request("diskinfo", kReplyWaitMs, ip(1)), "diskinfo|512|0");
    // Had the transfers taken every worker, no reply could come before the first of their
    // connects gave up, and none of them began before the commands were sent.
    EXPECT_LT(msSince(sent), static_cast<double>(frames::kTimeoutMs));
}

TEST(HostileGuest, TricklingTransfersAreCutAtTheFrameDeadline) {
    EngineProcess engine(settingsWithUser("MALLORY", ipText(6)));
    makeUserFolders(engine, "MALLORY");
    ASSERT_TRUE(engine.start());
    TransferListener listener(ip(6));
    ASSERT_TRUE(listener.listening());
    const long rssBefore = processStatusKiB(engine.pid(), "VmRSS");
    std::vector<net::TcpStream> streams;
    const auto asked = Clock::now();  // before the first command: no deadline starts earlier
    for (int i = 0; i < 4; ++i) {
        auto stream = startTransfer(listener, "userup|" + ipText(6) + "|MALLORY|\\");
        ASSERT_TRUE(stream);
        std::string header;
        appendLe32(header, 2000000);  // a list frame that will never be finished
        ASSERT_TRUE(stream->sendAll(header, 1000));
        streams.push_back(std::move(*stream));
    }
    // A fifth from the same address is not even connected.
    sendCommand("userup|" + ipText(6) + "|MALLORY|\\", ip(6));
    EXPECT_FALSE(listener.accept(1500));

    // A byte every 0.5 s for far longer than the deadline: a reader that restarted its clock
    // on every byte would keep them all.
    std::vector<bool> open(streams.size(), true);
    long peakRss = 0;
    while (std::count(open.begin(), open.end(), true) > 0 && msSince(asked) < 30000) {
        for (std::size_t i = 0; i < streams.size(); ++i)
            if (open[i] && !streams[i].sendAll("x", 200)) open[i] = false;
        for (std::size_t i = 0; i < streams.size(); ++i)
            if (open[i] && streams[i].waitReadable(0) && !streams[i].receiveSome(16, 0)) open[i] = false;
        // Not before the deadline: the engine began to wait only after the command was sent.
        if (std::count(open.begin(), open.end(), true) < static_cast<long>(streams.size())) {
            EXPECT_GE(msSince(asked), static_cast<double>(frames::kTimeoutMs));
        }
        peakRss = std::max(peakRss, processStatusKiB(engine.pid(), "VmRSS"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    EXPECT_EQ(std::count(open.begin(), open.end(), true), 0) << "a byte every 0.5 s kept them";
    EXPECT_LT(peakRss - rssBefore, 4 * 1024) << "KiB held for frames that never came";
}

// --- Finding 5: counts and lengths the client chooses are bounded ---------------------------

class HostileLists : public ::testing::Test {
protected:
    void SetUp() override {
        user_ = makeUserFolders(engine_, "ALICE");
        ASSERT_TRUE(engine_.start());
        ASSERT_TRUE(client_.listening());
    }
    std::string starred(std::size_t elements) const {
        std::string list;
        for (std::size_t i = 0; i < elements; ++i) list += "a*";
        return list;
    }
    EngineProcess engine_{settingsWithUser("ALICE")};
    std::string user_;
    TransferListener client_;
};

TEST_F(HostileLists, UploadListsBeyondTheLimitAreRefusedWhole) {
    for (std::size_t elements : {10000u, 10001u, 1000000u}) {
        SCOPED_TRACE(elements);
        auto stream = startTransfer(client_, "userup|127.0.0.1|ALICE|\\");
        ASSERT_TRUE(stream);
        ASSERT_TRUE(frames::send(*stream, frames::makeFrame(packText(starred(elements)))));
        EXPECT_EQ(frames::receiveAck(*stream, 3000), elements <= 10000);
    }
}

TEST_F(HostileLists, DownloadSelectionsBeyondTheLimitAreRefusedWhole) {
    for (std::size_t elements : {10000u, 10001u, 100000u}) {
        SCOPED_TRACE(elements);
        auto stream = startTransfer(client_, "userdown|127.0.0.1|ALICE|\\|" + starred(elements));
        ASSERT_TRUE(stream);
        const DownloadResult got = playDownload(*stream, false);
        EXPECT_EQ(got.listReceived, elements <= 10000);
        // None of the names exists, and an item that is not there is left out of the list.
        EXPECT_TRUE(got.files.empty());
    }
}

TEST_F(HostileLists, HabitAndFavouriteTextsStopAtTheReadableLength) {
    const std::string fits(65535, 'h'), over(65536, 'j');
    // These commands have no reply: a change is waited for, and an absence gets a pause.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(300)); };
    // Asked again and again: nothing stored yet gets no reply at all.
    auto replyBecomes = [](const std::string& ask, const std::string& want) {
        std::optional<std::string> reply;
        for (const auto deadline = Clock::now() + std::chrono::seconds(30);
             (reply = request(ask, 1000)) != want && Clock::now() < deadline;)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return reply;
    };
    sendCommand("uphabit|url|ALICE|\r\n" + fits);
    EXPECT_EQ(replyBecomes("downhabit|url|ALICE", "downhabit|url|\r\n" + fits),
              "downhabit|url|\r\n" + fits);
    sendCommand("uphabit|url|ALICE|\r\n" + over);
    settle();
    EXPECT_EQ(request("downhabit|url|ALICE"), "downhabit|url|\r\n" + fits) << "replaced by a cut text";

    const std::string id(30000, '7');
    std::string list = "getlovegame|";
    for (const char* last : {"1", "2"}) {
        sendCommand("addlovegame|ALICE|" + id + last);
        list += id + last + "|";
        EXPECT_EQ(replyBecomes("getlovegame|ALICE", list), list);
    }
    sendCommand("addlovegame|ALICE|" + id + "3");  // would pass 65,535 characters
    settle();
    EXPECT_EQ(request("getlovegame|ALICE"), list);
    EXPECT_LT(fs::file_size(user_ + "/SYSTEM.INI"), 600u * 1024u);
}

// --- Finding 6: junk takes no slot; one sender cannot delay the others ------------------------

TEST(HostileGuest, FloodFromOneAddressLeavesOthersAnsweredInTime) {
    struct Case {
        const char* what;
        std::string datagram;
    };
    const Case cases[] = {
        {"8 bytes that do not decode", std::string("\x10\0\0\0\0\0\0\0", 8)},
        {"a packed text that is no command", packText("nonsense|x")},
        {"a real command", packText("diskinfo")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineProcess engine(kIni);
        ASSERT_TRUE(engine.start());
        auto attacker = net::UdpSocket::bind(0, ip(7));
        ASSERT_TRUE(attacker);
        for (int i = 0; i < 5000; ++i) attacker->sendTo(c.datagram, {net::kLoopback, 11436});
        // Within the client's own 2 s wait.
        EXPECT_EQ(request("diskinfo", 2000, ip(1)), "diskinfo|512|0");
    }
}

// --- Finding 7: folders are not free --------------------------------------------------------

TEST_F(HostileLists, FoldersStopAtThirtyTwoLevels) {
    auto levels = [&] {
        int n = 0;
        for (std::string at = user_ + "/Disk/d"; fs::is_directory(at); at += "/d") ++n;
        return n;
    };
    std::string level32, level33;
    for (int i = 0; i < 32; ++i) level32 += "d\\";
    level33 = level32 + "d\\";
    // Refused whole, not cut to the limit.
    ASSERT_TRUE(request("createfolder|ALICE|\\|" + level33));
    EXPECT_EQ(levels(), 0);
    ASSERT_TRUE(request("createfolder|ALICE|\\|" + level32));
    EXPECT_EQ(levels(), 32);
    ASSERT_TRUE(request("createfolder|ALICE|\\" + level32 + "|d"));
    EXPECT_EQ(levels(), 32);

    // A file 33 folders down is taken in and stored nowhere; one 32 down is stored.
    auto stream = startTransfer(client_, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(playUpload(*stream, {{level32 + "ok.txt", "fits"}, {level33 + "no.txt", "too deep"}}));
    EXPECT_TRUE(closedByPeer(*stream, 5000));
    std::string path = user_ + "/Disk";
    for (int i = 0; i < 32; ++i) path += "/d";
    EXPECT_TRUE(fs::exists(path + "/ok.txt"));
    EXPECT_FALSE(fs::exists(path + "/d/no.txt"));
}

// Entries count even when they hold no bytes: past 20,000 nothing new is made.
TEST(HostileGuest, FoldersAndFilesStopAtTheEntryCount) {
    EngineProcess engine(settingsWithUser("ALICE"));
    const std::string user = makeUserFolders(engine, "ALICE");
    for (int i = 0; i < 19985; ++i) fs::create_directory(user + "/Disk/" + std::to_string(i));
    ASSERT_TRUE(engine.start());

    auto levels = [](int n) {
        std::string path;
        for (int i = 0; i < n; ++i) path += "t\\";
        return path;
    };
    ASSERT_TRUE(request("createfolder|ALICE|\\|" + levels(16), 5000));
    EXPECT_FALSE(fs::exists(user + "/Disk/t")) << "16 more would pass the count";
    ASSERT_TRUE(request("createfolder|ALICE|\\|" + levels(14), 5000));
    EXPECT_TRUE(fs::is_directory(user + "/Disk/t/t/t/t/t/t/t/t/t/t/t/t/t/t"));

    // One entry left: the first new file takes it, the next new one ends the upload
    // unanswered (the sender is told); replacing a file takes none.
    TransferListener client;
    auto stream = startTransfer(client, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(stream);
    EXPECT_FALSE(playUpload(*stream, {{"0\\a.txt", "a"}, {"b.txt", "b"}, {"0\\a.txt", "c"}}));
    EXPECT_EQ(readFile(user + "/Disk/0/a.txt"), "a");
    EXPECT_FALSE(fs::exists(user + "/Disk/b.txt"));
    auto again = startTransfer(client, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(again);
    EXPECT_TRUE(playUpload(*again, {{"0\\a.txt", "c"}}));
    EXPECT_TRUE(closedByPeer(*again, 5000));
    EXPECT_EQ(readFile(user + "/Disk/0/a.txt"), "c");
}

// A chain deeper than the engine may open descriptors, left by an older version: deleting
// it must not need one descriptor per level.
TEST(HostileGuest, DeletingADeepChainNeedsNoDescriptorPerLevel) {
    EngineProcess engine(settingsWithUser("ALICE"));
    const std::string user = makeUserFolders(engine, "ALICE");
    std::string path = user + "/Disk/chain";
    for (int i = 0; i < 300; ++i) path += "/c";
    fs::create_directories(path);
    std::ofstream(path + "/leaf.txt") << "x";

    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit low = saved;
    low.rlim_cur = 128;  // inherited by the engine
    setrlimit(RLIMIT_NOFILE, &low);
    const bool started = engine.start();
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(started);

    EXPECT_EQ(request("delit|ALICE|\\chain*"), "delitok");
    EXPECT_FALSE(fs::exists(user + "/Disk/chain"));
}

// --- Finding 8: no address can be flooded with replies --------------------------------------

TEST(HostileGuest, RepliesToOneAddressStayWithinItsBudget) {
    // The attacker's binding has been moved to the victim's address (a forged login); its
    // requests carry the victim's address too, so every reply lands there.
    EngineProcess engine(settingsWithUser("MALLORY", ipText(10)));
    const std::string user = makeUserFolders(engine, "MALLORY");
    ASSERT_TRUE(engine.start());
    const std::string habit = randomBytes(48000, 3);
    std::string text;
    for (unsigned char c : habit) text += static_cast<char>('a' + c % 26);
    sendCommand("uphabit|url|MALLORY|\r\n" + text, ip(10));
    // Stored before it is asked for; asking here would spend the budget under test.
    ASSERT_TRUE(waitFor([&] {
        std::error_code ec;
        const auto size = fs::file_size(user + "/SYSTEM.INI", ec);
        return !ec && size > text.size();
    }));

    auto victim = net::UdpSocket::bind(0, ip(10));
    ASSERT_TRUE(victim);
    const std::string ask = packText("downhabit|url|MALLORY");
    std::size_t received = 0;
    const auto start = Clock::now();
    for (int i = 0; i < 150; ++i) {
        victim->sendTo(ask, {net::kLoopback, 11436});
        while (auto reply = victim->receiveFrom(nullptr, 5)) received += reply->size();
    }
    while (auto reply = victim->receiveFrom(nullptr, 300)) received += reply->size();
    const double seconds = msSince(start) / 1000.0;
    // Burst plus rate for the time it took, with a little room.
    EXPECT_LT(received, static_cast<std::size_t>((256 + 64 * (seconds + 1)) * 1024));
    EXPECT_GT(received, 100u * 1024u) << "honest replies still go out";
}

// --- Finding 9: names cannot be told apart by timing ---------------------------------------

TEST(HostileGuest, WrongPasswordCostsTheSameForKnownAndUnknownNames) {
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(request("userreg|ALICE|right"), "userregok");
    auto median = [](const std::string& name) {
        std::vector<double> ms;
        for (int i = 0; i < 4; ++i) {  // below the throttle's five
            const auto start = Clock::now();
            EXPECT_EQ(request("userlogin|" + name + "|wrong"), "userloginno");
            ms.push_back(msSince(start));
        }
        std::sort(ms.begin(), ms.end());
        return (ms[1] + ms[2]) / 2;
    };
    const double known = median("ALICE"), unknown = median("NOBODY");
    EXPECT_GT(unknown, known / 3) << "known " << known << " ms, unknown " << unknown << " ms";
}

}  // namespace
}  // namespace ravizo::testing
