// Account commands against the real engine: registration, login, password change, used size,
// the login-address binding and the throttling of wrong passwords.
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "common/profile.h"
#include "support/engine_process.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

// DISKSIZE is the 512 that the UsedSize replies below carry as their first number.
constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n";
constexpr int kHashWaitMs = 20000;  // a reply that needs password hashing, under load

// Today's local date in the month-day-year form the settings file uses for USERLOGINTIME, for
// example 03-07-2024; its ten characters and the terminator fit the 16-byte buffer.
std::string todayText() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%m-%d-%Y", &local);
    return text;
}

// A date recorded by a request that was sent on `dayBefore`: around midnight the engine
// may have written either that day or the next.
::testing::AssertionResult recordedToday(const std::string& value, const std::string& dayBefore) {
    // Taken after the request has returned, so together with dayBefore it brackets the moment the
    // engine wrote the date.
    const std::string dayAfter = todayText();
    if (value == dayBefore || value == dayAfter) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "\"" << value << "\" is neither " << dayBefore
                                         << " nor " << dayAfter;
}

// rfind from position 0 can only match at the start, so this is a prefix test; a plain password
// such as plain1 fails it.
bool isArgon2idHash(const std::string& value) { return value.rfind("$argon2id$", 0) == 0; }

// Each test gets its own engine built from kIni; a failed start ends the test in SetUp before any
// request is sent.
class Accounts : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine_.start()); }

    // Reads the settings file on disk at each call, so the assertions see what the engine wrote.
    std::string setting(std::string_view section, std::string_view key) const {
        return profile::get(engine_.settingsPath(), section, key);
    }
    // The storage root is joined to the name with no separator added, so user("ALICE/Disk") names
    // the Disk folder inside ALICE's folder.
    std::string user(const std::string& name) const { return engine_.storageRoot() + name; }

    EngineProcess engine_{kIni};
};

TEST_F(Accounts, RegistrationMakesAHashedAccountWithItsFolders) {
    const std::string dayBefore = todayText();
    // Registration hashes the password, hence the long wait.
    ASSERT_EQ(request("userreg|alice|Secret1", kHashWaitMs), "userregok");
    const std::string stored = setting("ALICE", "PASSWORD");
    EXPECT_TRUE(isArgon2idHash(stored)) << stored;
    // The plain password appears nowhere in the stored value.
    EXPECT_EQ(stored.find("Secret1"), std::string::npos);
    EXPECT_NE(readFile(engine_.settingsPath()).find("[ALICE]"), std::string::npos);
    EXPECT_TRUE(recordedToday(setting("USERLOGINTIME", "ALICE"), dayBefore));
    // A date is recorded at registration but no address, so no data command is served for the name
    // until a login.
    EXPECT_EQ(setting("USERLOGINIP", "ALICE"), "") << "a registration is not a login";
    EXPECT_TRUE(fs::is_directory(user("ALICE/Disk")));
    EXPECT_TRUE(fs::is_directory(user("ALICE/Save")));
    // The user's SYSTEM.INI is created holding exactly these two bytes and nothing else.
    EXPECT_EQ(readFile(user("ALICE/SYSTEM.INI")), std::string("\xFF\xFE"));

    // The name is taken whatever its case, and the first password stays.
    EXPECT_EQ(request("userreg|ALICE|Other22", kHashWaitMs), "userregno");
    EXPECT_EQ(setting("ALICE", "PASSWORD"), stored);
    // The original password still logs in, so the refused registration changed nothing.
    EXPECT_EQ(request("userlogin|ALICE|Secret1", kHashWaitMs), "userloginok");
}

TEST_F(Accounts, RegistrationWithAnEmptyPasswordIsRefused) {
    // Both an empty third field and a missing one are refused, and neither leaves a password, a
    // date or a folder behind.
    for (const char* text : {"userreg|BOB|", "userreg|BOB"}) {
        EXPECT_EQ(request(text), "userregno") << text;
        EXPECT_EQ(setting("BOB", "PASSWORD"), "");
        EXPECT_EQ(setting("USERLOGINTIME", "BOB"), "");
        EXPECT_FALSE(fs::exists(user("BOB")));
    }
}

// A section without a password is no account: whoever registers the name is not the one
// whose favourites the old folder holds, so it moves aside (the quarantine) and BOB starts anew.
TEST(AccountsFromOlderFiles, ReRegistrationMovesTheOldFolderAside) {
    // BOB's section exists but its PASSWORD is empty, so the name counts as free.
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\n[BOB]\r\nPASSWORD=\r\n");
    const std::string ini = engine.storageRoot() + "BOB/SYSTEM.INI";
    // Written before the start, so the old folder already holds a favourites list when the engine
    // first sees it.
    writeFile(ini, "[LOVEGAME]\r\nIDLIST=12|\r\n");
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(request("userreg|BOB|pw1234", kHashWaitMs), "userregok");
    // The new account's SYSTEM.INI is a fresh one, not the old favourites.
    EXPECT_EQ(readFile(ini), "\xFF\xFE");
    EXPECT_TRUE(fs::is_directory(engine.storageRoot() + "BOB/Disk"));
    std::vector<std::string> kept;
    // Each entry under .quarantine is one moved-aside folder; exactly one is expected, holding the
    // old SYSTEM.INI unchanged.
    for (const auto& e : fs::directory_iterator(engine.storageRoot() + ".quarantine"))
        kept.push_back(readFile(e.path().string() + "/SYSTEM.INI"));
    EXPECT_EQ(kept, std::vector<std::string>{"[LOVEGAME]\r\nIDLIST=12|\r\n"});
}

TEST_F(Accounts, LoginChecksThePasswordExactly) {
    ASSERT_EQ(request("userreg|ALICE|Secret1", kHashWaitMs), "userregok");
    struct Case {
        const char* text;
        const char* reply;
    } cases[] = {
        {"userlogin|ALICE|Secret1", "userloginok"},
        {"userlogin|alice|Secret1", "userloginok"},  // the name's case does not matter
        {"userlogin|ALICE|secret1", "userloginno"},  // the password's does
        {"userlogin|ALICE|", "userloginno"},
        {"userlogin|NOBODY|", "userloginno"},        // no account: nothing is created
        {"userlogin|NOBODY|x", "userloginno"},
    };
    for (const Case& c : cases) EXPECT_EQ(request(c.text, kHashWaitMs), c.reply) << c.text;
    // After the failed logins for an unknown name, no folder, date, address or password appears
    // for it.
    EXPECT_FALSE(fs::exists(user("NOBODY")));
    EXPECT_EQ(setting("USERLOGINTIME", "NOBODY"), "");
    EXPECT_EQ(setting("USERLOGINIP", "NOBODY"), "");
    EXPECT_EQ(setting("NOBODY", "PASSWORD"), "");
}

// A PC logging several accounts in at once (the disk window, ravizo-cli, a second script):
// those beyond the address's two checks at a time wait their turn; none is told "wrong".
TEST_F(Accounts, SimultaneousLoginsFromOneAddressAreAllChecked) {
    // Four accounts, more than the two checks one address gets at a time, so at least two logins
    // must wait.
    const std::vector<std::string> names = {"ANNA", "BEN", "CARL", "DORA"};
    for (const std::string& name : names)
        ASSERT_EQ(request("userreg|" + name + "|pw-" + name, kHashWaitMs), "userregok");
    std::vector<std::string> replies(names.size());
    std::vector<std::thread> logins;
    for (std::size_t i = 0; i < names.size(); ++i)
        logins.emplace_back([&, i] {
            // value_or("") turns a missing reply into an empty string, which fails the comparison
            // below.
            replies[i] = request("userlogin|" + names[i] + "|pw-" + names[i], kHashWaitMs)
                             .value_or("");
        });
    for (std::thread& t : logins) t.join();
    EXPECT_EQ(replies, std::vector<std::string>(names.size(), "userloginok"));
}

TEST_F(Accounts, LoginRecordsDateAndAddressAndRemakesFolders) {
    ASSERT_EQ(request("userreg|ALICE|Secret1", kHashWaitMs), "userregok");
    // An old date written behind the engine's back must be replaced by today's at login.
    ASSERT_TRUE(profile::write(engine_.settingsPath(), "USERLOGINTIME", "ALICE", "01-01-2000"));
    // With both folders gone, the login must create them again.
    fs::remove_all(user("ALICE/Disk"));
    fs::remove_all(user("ALICE/Save"));

    const std::string dayBefore = todayText();
    ASSERT_EQ(request("userlogin|ALICE|Secret1", kHashWaitMs), "userloginok");
    EXPECT_TRUE(recordedToday(setting("USERLOGINTIME", "ALICE"), dayBefore));
    // Requests sent without an explicit source come from 127.0.0.1.
    EXPECT_EQ(setting("USERLOGINIP", "ALICE"), "127.0.0.1");
    EXPECT_TRUE(fs::is_directory(user("ALICE/Disk")));
    EXPECT_TRUE(fs::is_directory(user("ALICE/Save")));

    // A failed login elsewhere does not move the binding; a successful one does.
    EXPECT_EQ(request("userlogin|ALICE|wrong", kHashWaitMs, kOtherLoopback), "userloginno");
    EXPECT_EQ(setting("USERLOGINIP", "ALICE"), "127.0.0.1");
    EXPECT_EQ(request("userlogin|ALICE|Secret1", kHashWaitMs, kOtherLoopback), "userloginok");
    // The recorded address shows kOtherLoopback sending as 127.0.0.2.
    EXPECT_EQ(setting("USERLOGINIP", "ALICE"), "127.0.0.2");
}

TEST_F(Accounts, PasswordChange) {
    ASSERT_EQ(request("userreg|ALICE|Secret1", kHashWaitMs), "userregok");
    // The stored hash before any attempt, compared again after every refusal.
    const std::string before = setting("ALICE", "PASSWORD");
    struct Case {
        const char* text;
        const char* reply;
    } refused[] = {
        {"userpass|ALICE|secret1|New4567", "userpassno"},  // wrong old password
        {"userpass|ALICE||New4567", "userpassno"},
        {"userpass|ALICE|Secret1|", "userpassno"},         // no new password
        {"userpass|NOBODY||New4567", "userpassno"},        // no account
    };
    // Every refused change leaves ALICE's hash as it was and creates nothing for NOBODY.
    for (const Case& c : refused) EXPECT_EQ(request(c.text, kHashWaitMs), c.reply) << c.text;
    EXPECT_EQ(setting("ALICE", "PASSWORD"), before);
    EXPECT_EQ(setting("NOBODY", "PASSWORD"), "");
    EXPECT_FALSE(fs::exists(user("NOBODY")));

    // No login binding is needed: the old password is the proof.
    ASSERT_EQ(request("userpass|alice|Secret1|New4567", kHashWaitMs, kOtherLoopback), "userpassok");
    const std::string after = setting("ALICE", "PASSWORD");
    // The new password is stored hashed, and the hash differs from the old one.
    EXPECT_TRUE(isArgon2idHash(after)) << after;
    EXPECT_NE(after, before);
    // Only the new password logs in afterwards.
    EXPECT_EQ(request("userlogin|ALICE|Secret1", kHashWaitMs), "userloginno");
    EXPECT_EQ(request("userlogin|ALICE|New4567", kHashWaitMs), "userloginok");
}

TEST(AccountsFromOlderFiles, PlainPasswordsLogInOnceAndAreUpgraded) {
    // Plain-text passwords as an older file holds them, each with a login date.
    EngineProcess engine(
        "[SYSTEM]\r\nROOTDIR={root}\r\n[CAROL]\r\nPASSWORD=plain1\r\n[DAVE]\r\nPASSWORD=plain2\r\n"
        "[USERLOGINTIME]\r\nCAROL=01-02-2020\r\nDAVE=01-02-2020\r\n");
    ASSERT_TRUE(engine.start());
    auto stored = [&](const char* name) {
        return profile::get(engine.settingsPath(), name, "PASSWORD");
    };
    // A case difference in the password is a wrong password, plain values included.
    EXPECT_EQ(request("userlogin|CAROL|Plain1", kHashWaitMs), "userloginno");
    EXPECT_EQ(stored("CAROL"), "plain1") << "a wrong password upgrades nothing";

    EXPECT_EQ(request("userlogin|CAROL|plain1", kHashWaitMs), "userloginok");
    // A right plain password logs in and is rewritten as an argon2id hash.
    EXPECT_TRUE(isArgon2idHash(stored("CAROL"))) << stored("CAROL");
    // After the upgrade the same password matches the hash; a prefix of it does not.
    EXPECT_EQ(request("userlogin|CAROL|plain1", kHashWaitMs), "userloginok");
    EXPECT_EQ(request("userlogin|CAROL|plain", kHashWaitMs), "userloginno");

    // A password change accepts the plain old value too.
    EXPECT_EQ(request("userpass|DAVE|plain2|New4567", kHashWaitMs), "userpassok");
    // The old plain value proves the owner, and the new password is stored hashed.
    EXPECT_TRUE(isArgon2idHash(stored("DAVE")));
    EXPECT_EQ(request("userlogin|DAVE|New4567", kHashWaitMs), "userloginok");
}

TEST_F(Accounts, ParallelRegistrationsKeepEveryAccount) {
    // Fifty registrations at once, each sent from its own address.
    constexpr int kUsers = 50;
    std::vector<std::optional<std::string>> replies(kUsers);
    std::vector<std::thread> threads;
    const std::string dayBefore = todayText();
    // Each thread uses a distinct source address offset by i and waits up to 60 seconds, since
    // fifty hashes may queue.
    for (int i = 0; i < kUsers; ++i)
        threads.emplace_back([&replies, i] {
            // Each from a PC of its own: one address may only queue a few at a time.
            replies[i] = request("userreg|USER" + std::to_string(i) + "|pw" + std::to_string(i),
                                 60000, 0x7F060001 + static_cast<std::uint32_t>(i));
        });
    for (auto& t : threads) t.join();
    for (int i = 0; i < kUsers; ++i) {
        const std::string name = "USER" + std::to_string(i);
        EXPECT_EQ(replies[i], "userregok") << name;
        EXPECT_TRUE(isArgon2idHash(setting(name, "PASSWORD"))) << name;
        // Every registration keeps its hash, date and folder; none is lost to the others' writes.
        EXPECT_TRUE(recordedToday(setting("USERLOGINTIME", name), dayBefore)) << name;
        EXPECT_TRUE(fs::is_directory(user(name + "/Disk"))) << name;
    }
    // USER49 was among the last sent; its login checks the stored hash against pw49.
    EXPECT_EQ(request("userlogin|USER49|pw49", kHashWaitMs), "userloginok");

    // The same new name from many sockets at once: exactly one registration wins.
    constexpr int kRivals = 8;
    std::vector<std::optional<std::string>> rivals(kRivals);
    threads.clear();
    // Eight rivals from eight distinct addresses register RIVAL, each with its own password.
    for (int i = 0; i < kRivals; ++i)
        threads.emplace_back(
            [&rivals, i] {
                rivals[i] = request("userreg|RIVAL|pw" + std::to_string(i), 60000,
                                    0x7F060101 + static_cast<std::uint32_t>(i));
            });
    for (auto& t : threads) t.join();
    int winner = -1, wins = 0;
    for (int i = 0; i < kRivals; ++i) {
        // Every rival must get a reply; a missing one stops the test before the count.
        ASSERT_TRUE(rivals[i]);
        if (*rivals[i] == "userregok") winner = i, ++wins;
        else EXPECT_EQ(*rivals[i], "userregno");
    }
    ASSERT_EQ(wins, 1);
    // The kept password is the winner's: pw plus its index logs in.
    EXPECT_EQ(request("userlogin|RIVAL|pw" + std::to_string(winner), kHashWaitMs), "userloginok");
}

TEST_F(Accounts, RepeatedWrongPasswordsPauseThatNameFromThatAddress) {
    ASSERT_EQ(request("userreg|ALICE|Secret1", kHashWaitMs), "userregok");
    ASSERT_EQ(request("userreg|BOB|Secret2", kHashWaitMs), "userregok");
    // Five wrong guesses for ALICE from the default address.
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(request("userlogin|ALICE|guess" + std::to_string(i), kHashWaitMs), "userloginno");
    // The right password is not even checked now, by login or by password change.
    EXPECT_EQ(request("userlogin|ALICE|Secret1", kHashWaitMs), "userloginno");
    EXPECT_EQ(request("userlogin|alice|Secret1", kHashWaitMs), "userloginno");
    EXPECT_EQ(request("userpass|ALICE|Secret1|New4567", kHashWaitMs), "userpassno");
    // None of the blocked attempts bound an address to ALICE.
    EXPECT_EQ(setting("USERLOGINIP", "ALICE"), "");
    // Other pairs are unaffected.
    EXPECT_EQ(request("userlogin|ALICE|Secret1", kHashWaitMs, kOtherLoopback), "userloginok");
    // The same address with another name is still checked normally.
    EXPECT_EQ(request("userlogin|BOB|Secret2", kHashWaitMs), "userloginok");
}

TEST_F(Accounts, UsedSize) {
    ASSERT_TRUE(registerAndLogin("ALICE", "Secret1"));
    const std::string disk = user("ALICE/Disk/");
    // Creates an empty file and extends it to the wanted length.
    auto sizedFile = [](const std::string& path, std::uintmax_t bytes) {
        writeFile(path, "");
        fs::resize_file(path, bytes);  // sparse: the apparent size is what counts
    };
    // A 5 MiB file outside the Disk folder, the target of a symlink in the nested case.
    const std::string outside = engine_.folder() + "/outside.bin";
    sizedFile(outside, 5u << 20);

    // Each used value is the apparent size in MiB with no leading zero below one: 262144 / 1048576
    // = .25, 1000000 / 1048576 ≈ 0.954 shows as .95, and 5 GiB gives 5120.
    struct Case {
        const char* what;
        std::function<void()> fill;
        const char* used;
    } cases[] = {
        {"empty", [] {}, "0"},
        {"1.5 MiB", [&] { sizedFile(disk + "a.bin", 1572864); }, "1.5"},
        {"a quarter", [&] { sizedFile(disk + "q.bin", 262144); }, ".25"},
        {"twelve", [&] { sizedFile(disk + "t.bin", 12u << 20); }, "12"},
        {"1234.5", [&] { sizedFile(disk + "big.bin", 1294467072); }, "1234.5"},
        {"above 4 GiB", [&] { sizedFile(disk + "huge.bin", std::uintmax_t(5) << 30); }, "5120"},
        {"rounded", [&] { sizedFile(disk + "r.bin", 1000000); }, ".95"},
        {"nested, links not followed",
         [&] {
             // Nested case: 1 MiB + 2 MiB in real files give 3; the 5 MiB link target, the looping
             // directory link and the 7 MiB file in Save are not counted.
             sizedFile(disk + "a/b/c/one.bin", 1u << 20);
             sizedFile(disk + "a/two.bin", 2u << 20);
             fs::create_symlink(outside, disk + "a/link.bin");
             fs::create_directory_symlink(engine_.folder(), disk + "a/b/loop");
             sizedFile(user("ALICE/Save/1.zip"), 7u << 20);  // not in the Disk folder
         },
         "3"},
        {"no Disk folder", [&] { fs::remove_all(disk); }, "0"},
    };
    // Each case starts from an empty Disk folder, so the sizes never add up across cases.
    for (const Case& c : cases) {
        fs::remove_all(disk);
        fs::create_directories(disk);
        c.fill();
        // The reply carries DISKSIZE and then the used size, and the same used value is stored as
        // USESIZE.
        EXPECT_EQ(request("usersize|ALICE"), std::string("usersize|512|") + c.used) << c.what;
        EXPECT_EQ(setting("ALICE", "USESIZE"), c.used) << c.what;
    }
    // The folder is the upper-case name whatever case the command carries.
    sizedFile(disk + "x.bin", 262144);
    // Only x.bin is in Disk here, so the lower-case name also gets .25.
    EXPECT_EQ(request("usersize|alice"), "usersize|512|.25");
}

TEST_F(Accounts, DataCommandsAreServedOnlyToTheLoginAddress) {
    ASSERT_TRUE(registerAndLogin("ALICE", "Secret1"));
    writeFile(user("ALICE/Disk/keep.txt"), "kept");
    ASSERT_TRUE(profile::write(user("ALICE/SYSTEM.INI"), "LOVEGAME", "IDLIST", "12|"));
    ASSERT_TRUE(profile::write(user("ALICE/SYSTEM.INI"), "IME", "IMELIST", "pinyin"));
    // A snapshot of the whole engine folder, to show that the refused commands changed nothing.
    const auto before = snapshotTree(engine_.folder());

    const std::string commands[] = {
        "dirlist|ALICE|\\",           "delit|ALICE|\\keep.txt*",
        "usersize|ALICE",             "createfolder|ALICE|\\|new",
        "addlovegame|ALICE|305",      "dellovegame|ALICE|12",
        "getlovegame|ALICE",          "uphabit|ime|ALICE|\r\nchanged",
        "downhabit|ime|ALICE",        "uphabit|url|ALICE|\r\nadded",
    };
    // From the other address, every command gets no reply within 400 ms, which request reports as
    // nullopt.
    for (const std::string& text : commands)
        EXPECT_EQ(request(text, 400, kOtherLoopback), std::nullopt) << text;
    EXPECT_EQ(snapshotTree(engine_.folder()), before);

    // The same requests from the login address are served.
    EXPECT_EQ(request("getlovegame|ALICE"), "getlovegame|12|");
    // The lower-case name is served too and lists the file written above.
    EXPECT_EQ(request("dirlist|alice|\\"), "dirlist|*keep.txt|0*");

    // A registration binds no address: nobody is served for that user until a login.
    ASSERT_EQ(request("userreg|BOB|Secret2", kHashWaitMs, kOtherLoopback), "userregok");
    // Neither the registering address nor the default one is served for BOB.
    EXPECT_EQ(request("dirlist|BOB|\\", 400, kOtherLoopback), std::nullopt);
    EXPECT_EQ(request("dirlist|BOB|\\", 400), std::nullopt);
}

}  // namespace
}  // namespace ravizo::testing
