// Strangers who use what a café LAN gives freely: the previous guest's name, a few
// self-registered accounts, many source addresses (127.0.x.y) and patience. Each test plays
// one attack against the real engine and checks that it stops where docs/security.md says.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "common/profile.h"
#include "support/engine_process.h"
#include "support/login_dates.h"
#include "support/transfer_client.h"
#include "support/wait_for.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";
constexpr int kHashWaitMs = 20000;  // a reply that needs password hashing, under load
constexpr int kClientWaitMs = 2000;  // how long our client waits for any answer
constexpr int kNoReplyMs = 1500;

const std::string kKeyA = "rvzkey1=00112233445566778899aabbccddeeff";
const std::string kKeyB = "rvzkey1=0123456789abcdef0123456789abcdef";
const std::string kKeyC = "rvzkey1=fedcba9876543210fedcba9876543210";

std::uint32_t ip(int last) { return 0x7F000000u + static_cast<std::uint32_t>(last); }

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

using ravizo::testing::waitFor;

// Whether a listing of the user's Disk folder is answered; `key` "" sends none.
bool listed(const std::string& user, const std::string& key, std::uint32_t from) {
    return request("dirlist|" + user + "|\\" + (key.empty() ? "" : "|" + key), kNoReplyMs, from)
        .has_value();
}

std::string keyedLogin(const std::string& user, const std::string& password,
                       const std::string& key, std::uint32_t from) {
    return request("userlogin|" + user + "|" + password + "|" + key, kHashWaitMs, from)
        .value_or("(none)");
}

// --- The next guest at the PC ----------------------------------------------------------------

TEST(HostileAccounts, NextGuestWhoKnowsTheNameIsServedNothingWithoutTheKey) {
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(request("userreg|ALICE|a-secret", kHashWaitMs, ip(1)), "userregok");
    EXPECT_EQ(keyedLogin("ALICE", "wrong", kKeyA, ip(1)), "userloginno");
    ASSERT_EQ(keyedLogin("ALICE", "a-secret", kKeyA, ip(1)), "userloginok|rvzkey1");
    EXPECT_TRUE(listed("ALICE", kKeyA, ip(1)));
    // Alice walks away; the next guest at her PC has her name and a script.
    EXPECT_FALSE(listed("ALICE", "", ip(1)));
    EXPECT_FALSE(listed("ALICE", kKeyB, ip(1)));
    EXPECT_FALSE(request("delit|ALICE|\\x*", kNoReplyMs, ip(1)).has_value());
    EXPECT_FALSE(request("usersize|ALICE|" + kKeyB, kNoReplyMs, ip(1)).has_value());
    EXPECT_TRUE(listed("ALICE", kKeyA, ip(1))) << "the refusals cost Alice nothing";
    EXPECT_NE(engine.errorOutput().find("without the key of its login"), std::string::npos);
    EXPECT_EQ(engine.errorOutput().find("00112233445566778899aabbccddeeff"), std::string::npos)
        << "keys stay out of the log";
    EXPECT_EQ(readFile(engine.settingsPath()).find("00112233445566778899aabbccddeeff"),
              std::string::npos)
        << "only a hash of the key is kept";

    // An older client offers no key and gets today's bytes and today's rules.
    ASSERT_EQ(request("userreg|BOB|b-secret", kHashWaitMs, ip(2)), "userregok");
    ASSERT_EQ(request("userlogin|BOB|b-secret", kHashWaitMs, ip(2)), "userloginok");
    EXPECT_TRUE(listed("BOB", "", ip(2)));
    EXPECT_TRUE(listed("BOB", kKeyB, ip(2))) << "a key on a keyless binding is ignored";
    // A malformed offer is no offer.
    for (const char* offer : {"rvzkey1=00112233445566778899AABBCCDDEEFF", "rvzkey1=0011",
                              "rvzkey2=00112233445566778899aabbccddeeff"}) {
        EXPECT_EQ(request("userlogin|BOB|b-secret|" + std::string(offer), kHashWaitMs, ip(2)),
                  "userloginok")
            << offer;
        EXPECT_TRUE(listed("BOB", "", ip(2))) << offer;
    }
}

TEST(HostileAccounts, LogOutEndsTheKeyAndTheBindingWithItsLastKey) {
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(request("userreg|ALICE|a-secret", kHashWaitMs, ip(1)), "userregok");
    // Her disk client and the command-line tool on one PC, each with a key of its own.
    ASSERT_EQ(keyedLogin("ALICE", "a-secret", kKeyA, ip(1)), "userloginok|rvzkey1");
    ASSERT_EQ(keyedLogin("ALICE", "a-secret", kKeyB, ip(1)), "userloginok|rvzkey1");
    EXPECT_TRUE(listed("ALICE", kKeyA, ip(1)));
    EXPECT_TRUE(listed("ALICE", kKeyB, ip(1)));

    // Same answer for a key it does not hold, from anywhere: it tells nothing, ends nothing.
    EXPECT_EQ(request("userlogout|ALICE|" + kKeyC, kClientWaitMs, ip(9)), "userlogoutok");
    EXPECT_EQ(request("userlogout|ALICE", kClientWaitMs, ip(1)), "userlogoutok");
    EXPECT_TRUE(listed("ALICE", kKeyA, ip(1)));

    EXPECT_EQ(request("userlogout|ALICE|" + kKeyA, kClientWaitMs, ip(1)), "userlogoutok");
    EXPECT_FALSE(listed("ALICE", kKeyA, ip(1)));
    EXPECT_TRUE(listed("ALICE", kKeyB, ip(1)));
    EXPECT_EQ(request("userlogout|ALICE|" + kKeyB, kClientWaitMs, ip(1)), "userlogoutok");
    EXPECT_FALSE(listed("ALICE", kKeyB, ip(1)));
    EXPECT_FALSE(listed("ALICE", "", ip(1))) << "no keyless binding is left behind";

    // At most four keys: the fifth login's key pushes out the first.
    std::vector<std::string> keys;
    for (int i = 0; i < 5; ++i) {
        keys.push_back("rvzkey1=" + std::string(31, 'a') + std::to_string(i));
        ASSERT_EQ(keyedLogin("ALICE", "a-secret", keys.back(), ip(1)), "userloginok|rvzkey1");
    }
    EXPECT_FALSE(listed("ALICE", keys[0], ip(1)));
    for (int i = 1; i < 5; ++i) EXPECT_TRUE(listed("ALICE", keys[i], ip(1))) << i;
    // The last login's datagram arriving again takes no second place.
    ASSERT_EQ(keyedLogin("ALICE", "a-secret", keys[4], ip(1)), "userloginok|rvzkey1");
    EXPECT_TRUE(listed("ALICE", keys[1], ip(1))) << "pushed out by a repeated login";
    // A login from another PC ends them all.
    ASSERT_EQ(keyedLogin("ALICE", "a-secret", kKeyC, ip(2)), "userloginok|rvzkey1");
    for (int i = 1; i < 5; ++i) EXPECT_FALSE(listed("ALICE", keys[i], ip(1))) << i;
    EXPECT_TRUE(listed("ALICE", kKeyC, ip(2)));
}

// The key rides as the last field of every data command, and in "uphabit" before the text;
// the handlers see the request a client without keys sends. Without the key nothing happens.
TEST(HostileAccounts, KeyIsTakenInEachCommandsPlaceAndNeededThere) {
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(request("userreg|ALICE|a-secret", kHashWaitMs, ip(1)), "userregok");
    ASSERT_EQ(keyedLogin("ALICE", "a-secret", kKeyA, ip(1)), "userloginok|rvzkey1");
    auto keyed = [](const std::string& text) {
        return request(text + "|" + kKeyA, kClientWaitMs, ip(1)).value_or("(none)");
    };
    auto bare = [](const std::string& text) { return request(text, kNoReplyMs, ip(1)); };

    EXPECT_EQ(bare("createfolder|ALICE|\\|EVIL"), std::nullopt);
    EXPECT_EQ(keyed("createfolder|ALICE|\\|NEW"), "dirlist|*NEW|1*");
    EXPECT_EQ(keyed("dirlist|ALICE|\\"), "dirlist|*NEW|1*");
    EXPECT_EQ(bare("delit|ALICE|\\NEW*"), std::nullopt);
    EXPECT_EQ(keyed("dirlist|ALICE|\\"), "dirlist|*NEW|1*");
    EXPECT_EQ(keyed("delit|ALICE|\\NEW*"), "delitok");
    EXPECT_EQ(keyed("dirlist|ALICE|\\"), "dirlist|*");
    EXPECT_EQ(bare("usersize|ALICE"), std::nullopt);
    EXPECT_EQ(keyed("usersize|ALICE"), "usersize|512|0");

    sendCommand("addlovegame|ALICE|77", ip(1));
    sendCommand("addlovegame|ALICE|42|" + kKeyA, ip(1));
    auto holds42 = [&] { return keyed("getlovegame|ALICE").find("42") != std::string::npos; };
    ASSERT_TRUE(waitFor(holds42));
    EXPECT_EQ(keyed("getlovegame|ALICE").find("77"), std::string::npos);
    EXPECT_EQ(bare("getlovegame|ALICE"), std::nullopt);
    sendCommand("dellovegame|ALICE|42", ip(1));
    sendCommand("dellovegame|ALICE|42|" + kKeyA, ip(1));
    EXPECT_TRUE(waitFor([&] { return !holds42(); }));

    // The habit text may hold "|" and even a key-like tail: it is stored as sent.
    const std::string habit = "one|two|" + kKeyB;
    sendCommand("uphabit|ime|ALICE|" + kKeyA + "\r\n" + habit, ip(1));
    EXPECT_TRUE(
        waitFor([&] { return keyed("downhabit|ime|ALICE") == "downhabit|ime|\r\n" + habit; }));
    sendCommand("uphabit|ime|ALICE|\r\nplanted", ip(1));
    sendCommand("uphabit|ime|ALICE|\r\nplanted|" + kKeyA, ip(1));
    EXPECT_EQ(bare("downhabit|ime|ALICE"), std::nullopt);
    EXPECT_EQ(keyed("downhabit|ime|ALICE"), "downhabit|ime|\r\n" + habit);
}

// Bounded both ways: a binding must outlive a short pause and must end the same day.
TEST(HostileAccounts, IdleTimeIsHeldToTwoMinutesUpToFourHours) {
    struct Case {
        const char* setting;
        std::int64_t unusedSeconds;
        bool servedAfter;
    };
    const Case cases[] = {
        {"1000", 5 * 3600, false},  // clamped to 240 minutes
        {"240", 239 * 60, true},
        {"1", 90, true},            // clamped to 2 minutes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nBINDINGIDLE=" +
                             std::string(c.setting) +
                             "\r\n[ALICE]\r\nPASSWORD=x\r\n[USERLOGINIP]\r\nALICE=127.0.0.1\r\n"
                             "[USERLOGINUSE]\r\nALICE=" +
                             std::to_string(unixNow() - c.unusedSeconds) + "\r\n");
        makeUserFolders(engine, "ALICE");
        ASSERT_TRUE(engine.start());
        EXPECT_EQ(listed("ALICE", "", ip(1)), c.servedAfter);
        EXPECT_EQ(engine.errorOutput().find("outside 2..240") != std::string::npos,
                  std::string(c.setting) != "240");
    }
}

// --- Many accounts -----------------------------------------------------------------------------

TEST(HostileAccounts, RegistrationsAreLimitedPerAddress) {
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(request("userreg|SPARE" + std::to_string(i) + "|pw-secret" + std::to_string(i),
                          kHashWaitMs, ip(7)),
                  "userregok")
            << i;
    EXPECT_EQ(request("userreg|SPARE5|pw-secret5", kHashWaitMs, ip(7)), "userregno");
    EXPECT_EQ(profile::get(engine.settingsPath(), "SPARE5", "PASSWORD"), "");
    EXPECT_FALSE(fs::exists(engine.storageRoot() + "SPARE5"));
    // The next PC is not held to that address's count.
    EXPECT_EQ(request("userreg|CAROL|c-secret", kHashWaitMs, ip(8)), "userregok");
    const std::string log = engine.errorOutput();
    EXPECT_NE(log.find("registration from 127.0.0.7 refused"), std::string::npos) << log;
    EXPECT_EQ(log.find("pw-secret"), std::string::npos);
}

// The settings file of a café after weeks of self-registration: 14,000 accounts, each with a
// login date, an address binding, a use time and a used size.
std::string crowdedSettings(int accounts, const std::string& date) {
    auto name = [](int i) {
        std::string n = "GUEST" + std::to_string(i);
        return n + std::string(40 - n.size(), 'X');
    };
    std::string sections, times, addresses, uses;
    const std::string hash = "$argon2id$v=19$m=65536,t=2,p=1$" + std::string(22, 's') + "$" +
                             std::string(43, 'h');
    const std::string now = std::to_string(unixNow());
    for (int i = 0; i < accounts; ++i) {
        sections += "[" + name(i) + "]\r\nPASSWORD=" + hash + "\r\nUSESIZE=1.5\r\n";
        times += name(i) + "=" + date + "\r\n";
        addresses += name(i) + "=10." + std::to_string(i / 65536) + "." +
                     std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) + "\r\n";
        uses += name(i) + "=" + now + "\r\n";
    }
    return std::string(kIni) + "[USERLOGINTIME]\r\n" + times + "[USERLOGINIP]\r\n" + addresses +
           "[USERLOGINUSE]\r\n" + uses + sections;
}

TEST(HostileAccounts, FourteenThousandAccountsLeaveLoginsAndListingsWithinTheClientsWait) {
    EngineProcess engine(crowdedSettings(14000, dateAged(0)));
    ASSERT_TRUE(engine.start());
    ASSERT_GT(fs::file_size(engine.settingsPath()), 4u << 20);
    ASSERT_EQ(request("userreg|ALICE|a-secret", kHashWaitMs, ip(1)), "userregok");
    // A burst of data commands for other guests' names, from 100 PCs: each is refused at the
    // door, and none may cost a read of the whole file.
    for (int round = 0; round < 3; ++round)
        for (int pc = 0; pc < 100; ++pc)
            sendCommand("dirlist|GUEST" + std::to_string(round * 100 + pc) + "|\\",
                        0x7F000100u + static_cast<std::uint32_t>(pc));
    EXPECT_EQ(request("userlogin|ALICE|a-secret|" + kKeyA, kClientWaitMs, ip(1)),
              "userloginok|rvzkey1");
    EXPECT_EQ(request("dirlist|ALICE|\\|" + kKeyA, kClientWaitMs, ip(1)), "dirlist|*");
    EXPECT_EQ(request("diskinfo", kClientWaitMs, ip(2)), "diskinfo|512|0");
}

TEST(HostileAccounts, CleanupFindsEveryStaleAccountAndServesMeanwhile) {
    awayFromMidnight();
    // Names of the longest kind: a listing cut at 1 MiB would miss the last few hundred.
    auto stale = [](int i) {
        std::string n = "STALE" + std::to_string(i);
        return n + std::string(64 - n.size(), 'Z');
    };
    constexpr int kStale = 14042;
    const std::string old = dateAged(400), today = dateAged(0);
    std::string times, addresses, sections;
    for (int i = 0; i < kStale; ++i) {
        times += stale(i) + "=" + old + "\r\n";
        addresses += stale(i) + "=10.1.1.1\r\n";
        sections += "[" + stale(i) + "]\r\nPASSWORD=x\r\nUSESIZE=0\r\n";
    }
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nAUTOCLEAR=30\r\n[USERLOGINTIME]\r\n"
                         "ALICE=" + today + "\r\n" + times + "BOB=" + today +
                         "\r\n[USERLOGINIP]\r\n" + addresses + "ALICE=127.0.0.1\r\n[ALICE]\r\n"
                         "PASSWORD=x\r\n" + sections + "[BOB]\r\nPASSWORD=y\r\n");
    std::vector<int> withFolders;
    for (int i = 0; i < kStale; i += 97) withFolders.push_back(i);
    for (int i = kStale - 30; i < kStale; ++i) withFolders.push_back(i);
    for (int i : withFolders) writeFile(engine.storageRoot() + stale(i) + "/Disk/f.txt", "x");
    makeUserFolders(engine, "ALICE");
    writeFile(engine.storageRoot() + "ALICE/Disk/kept.txt", "mine");
    ASSERT_TRUE(engine.start());

    const std::string settings = readFile(engine.settingsPath());
    EXPECT_EQ(settings.find("STALE"), std::string::npos);
    EXPECT_EQ(profile::get(engine.settingsPath(), "ALICE", "PASSWORD"), "x");
    EXPECT_EQ(profile::get(engine.settingsPath(), "BOB", "PASSWORD"), "y");
    EXPECT_EQ(profile::get(engine.settingsPath(), "USERLOGINTIME", "BOB"), today);
    EXPECT_EQ(request("dirlist|ALICE|\\", kClientWaitMs, ip(1)), "dirlist|*kept.txt|0*");
    EXPECT_TRUE(waitFor([&] {
        for (int i : withFolders)
            if (fs::exists(engine.storageRoot() + stale(i))) return false;
        const std::string removal = engine.storageRoot() + ".removed";
        return fs::exists(removal) && fs::is_empty(removal);
    }));
    EXPECT_EQ(readFile(engine.storageRoot() + "ALICE/Disk/kept.txt"), "mine");
}

}  // namespace
}  // namespace ravizo::testing
