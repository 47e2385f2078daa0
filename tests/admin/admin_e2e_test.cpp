// ravizo-admin against the real engine: both work on one settings file and storage root,
// the tool's changes are what the engine then serves, and neither loses the other's writes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "admin_run.h"
#include "common/profile.h"
#include "support/engine_process.h"
#include "support/login_dates.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

// Splits on '\n' only, so a '\r' stays in the line; a last line without a newline still counts,
// and empty text gives no lines, which the dry-run check after the restart relies on.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// When the line has no space, find gives npos and the whole line comes back; an empty line gives
// an empty word.
std::string firstWord(const std::string& line) { return line.substr(0, line.find(' ')); }

// Reorders dateAged(0), read as ten characters MM-DD-YYYY (year at 6..9, month at 0..1, day at
// 3..4), into YYYY-MM-DD, the form the JSON lastLogin field is compared against.
std::string todayIso() {
    const std::string d = dateAged(0);
    return d.substr(6, 4) + "-" + d.substr(0, 2) + "-" + d.substr(3, 2);
}

class AdminTest : public ::testing::Test {
protected:
    // AUTOCLEAR defaults to 0 here; AdminCleanupTest passes 30. DISKSIZE=100 is the quota that
    // quotaPercent is measured against: 3 MiB used gives 3.0.
    explicit AdminTest(int autoClear = 0)
        : engine_("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=100\r\nAUTOCLEAR=" +
                  std::to_string(autoClear) + "\r\n") {}

    // As the engine's user: the engine of these tests runs as whoever runs them.
    AdminRun run(std::vector<std::string> args, const std::string& input = "") {
        // The options go before the caller's words, so every command reads this engine's settings
        // file and acts as the current user rather than searching for a site of its own.
        args.insert(args.begin(), {"--settings", engine_.settingsPath(), "--engine-user", me()});
        return admin(args, input);
    }
    // The effective user's name, the one the engine of these tests runs as.
    static std::string me() { return getpwuid(geteuid())->pw_name; }
    // Reads the settings file directly rather than through the tool, so checks see what is really
    // on disk.
    std::string get(std::string_view section, std::string_view key) {
        return profile::get(engine_.settingsPath(), section, key);
    }

    EngineProcess engine_;
};

TEST_F(AdminTest, RegisteredAccountIsListedWithItsBindingAndUsage) {
    awayFromMidnight();  // the login's date is compared with today's
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "secret1"));
    ASSERT_TRUE(registerAndLogin("BOB", "secret2", kOtherLoopback));
    // 3 * 1024 * 1024 = 3145728 bytes; against DISKSIZE=100 that is 3 percent, the 3.0 and "3.00"
    // checked below.
    writeFile(engine_.storageRoot() + "BOB/Disk/big.bin", std::string(3 * 1024 * 1024, 'x'));
    // With the file gone, ALICE's folders.settingsFile must read false while folders.disk stays
    // true.
    fs::remove(engine_.storageRoot() + "ALICE/SYSTEM.INI");

    const AdminRun json = run({"accounts", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto list = nlohmann::json::parse(json.out);
    // JSON lists accounts by name (ALICE, then BOB); the CSV usage report below lists the biggest
    // first instead.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["name"], "ALICE");
    EXPECT_EQ(list[0]["address"], "127.0.0.1");
    EXPECT_EQ(list[0]["lastLogin"], todayIso());
    EXPECT_EQ(list[0]["folders"]["settingsFile"], false);
    EXPECT_EQ(list[0]["folders"]["disk"], true);
    EXPECT_EQ(list[1]["name"], "BOB");
    EXPECT_EQ(list[1]["address"], "127.0.0.2");
    EXPECT_EQ(list[1]["usedBytes"], 3 * 1024 * 1024);
    EXPECT_DOUBLE_EQ(list[1]["quotaPercent"].get<double>(), 3.0);

    const AdminRun table = run({"accounts"});
    ASSERT_EQ(table.status, 0);
    const auto rows = lines(table.out);
    // Two accounts give four table lines; rows[1] is ALICE and rows[2] is BOB with its 3.00
    // percent.
    ASSERT_EQ(rows.size(), 4u) << table.out;
    EXPECT_EQ(firstWord(rows[1]), "ALICE");
    EXPECT_NE(rows[1].find("missing SYSTEM.INI"), std::string::npos);
    EXPECT_NE(rows[2].find("3.00"), std::string::npos);

    const AdminRun csv = run({"usage", "--csv"});
    ASSERT_EQ(csv.status, 0);
    const auto csvRows = lines(csv.out);
    ASSERT_GE(csvRows.size(), 4u);
    EXPECT_EQ(csvRows[1], "BOB,3145728,3.00,100,3.00");  // the biggest first
    // ALICE has used nothing, so the total row carries BOB's 3145728 bytes; only the first 17
    // characters are compared.
    EXPECT_EQ(csvRows[3].substr(0, 17), "*total*,3145728,3");

    // Beside the engine it finds the engine's own settings, as the engine does.
    fs::copy_file(RAVIZO_ADMIN, engine_.folder() + "/ravizo-admin");
    // Called through admin() rather than run(), so there is no --settings; the copy must find the
    // engine's settings from its own folder and print the same JSON.
    const AdminRun beside = admin({"accounts", "--json", "--engine-user", me()}, "",
                                  engine_.folder() + "/ravizo-admin");
    EXPECT_EQ(beside.out, json.out);
}

// Names an older server or a hand edit left in the settings file: bytes that are not UTF-8,
// a C1 control, a comma. JSON stays valid and keeps the exact bytes, the terminal gets no
// control byte, CSV quotes.
TEST_F(AdminTest, OddNamesStayReadableInEveryOutput) {
    // 0xC9 alone is not UTF-8; "\xC2\x9B" is valid UTF-8 for a C1 control; the comma tests CSV
    // quoting.
    const std::string latin1 = "CAF\xC9", c1 = "X\xC2\x9B" "31MY", comma = "A,B";
    fs::create_directories(engine_.storageRoot());
    // The engine is not started, so the storage root is made by hand and the sections are appended
    // straight to the file with CRLF line ends.
    std::ofstream(engine_.settingsPath(), std::ios::app)
        << "[" << latin1 << "]\r\nPASSWORD=pw\r\n[" << c1 << "]\r\nPASSWORD=pw\r\n["
        << comma << "]\r\nPASSWORD=pw\r\n";

    const AdminRun json = run({"accounts", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto list = nlohmann::json::parse(json.out);
    ASSERT_EQ(list.size(), 3u) << json.out;
    // Names sort bytewise: 'A' before 'C' before 'X'.
    EXPECT_EQ(list[0]["name"], "A,B");
    EXPECT_FALSE(list[0].contains("nameBytes"));
    // The invalid byte becomes U+FFFD in "name", while "nameBytes" keeps the exact bytes as
    // lowercase hex: 43 41 46 for CAF, then c9. Names that are valid UTF-8 carry no nameBytes.
    EXPECT_EQ(list[1]["name"], "CAF\xEF\xBF\xBD");
    EXPECT_EQ(list[1]["nameBytes"], "434146c9");
    // The C1 control is valid UTF-8, so JSON carries it unchanged.
    EXPECT_EQ(list[2]["name"], c1);

    const AdminRun table = run({"accounts"});
    ASSERT_EQ(table.status, 0) << table.err;
    const auto rows = lines(table.out);
    ASSERT_EQ(rows.size(), 5u) << table.out;
    EXPECT_EQ(firstWord(rows[2]), "CAF\\xC9");
    EXPECT_EQ(firstWord(rows[3]), "X\\u009B31MY");
    const AdminRun usage = run({"usage"});
    for (const std::string& out : {table.out, usage.out}) {
        // Every byte of both text reports must be printable ASCII or a newline.
        for (unsigned char c : out)
            EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << static_cast<int>(c);
    }

    const AdminRun csv = run({"usage", "--csv"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    const auto csvRows = lines(csv.out);
    ASSERT_GE(csvRows.size(), 4u) << csv.out;
    // Counts rows whose first field is exactly `field`: the comma name only matches in its quoted
    // form, and the Latin-1 name matches raw.
    const auto rowOf = [&](const std::string& field) {
        return std::count_if(csvRows.begin(), csvRows.end(),
                             [&](const std::string& row) { return row.starts_with(field + ","); });
    };
    EXPECT_EQ(rowOf("\"A,B\""), 1) << csv.out;
    EXPECT_EQ(rowOf(latin1), 1) << csv.out;
}

TEST_F(AdminTest, PasswdIsWhatTheEngineThenAccepts) {
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "oldpass"));

    // The lower-case name still finds ALICE; the new password is stored as an argon2id hash, and
    // only it logs in afterwards.
    const AdminRun changed = run({"passwd", "alice", "--stdin"}, "newpass\n");
    ASSERT_EQ(changed.status, 0) << changed.err;
    EXPECT_TRUE(get("ALICE", "PASSWORD").starts_with("$argon2id$"));
    EXPECT_EQ(request("userlogin|ALICE|newpass", 10000), "userloginok");
    EXPECT_EQ(request("userlogin|ALICE|oldpass", 10000), "userloginno");

    // What the engine refuses is refused here, and nothing changes.
    const std::string before = readFile(engine_.settingsPath());
    // Exit status 2 for what cannot be accepted, 4 for an account that does not exist.
    const struct {
        std::vector<std::string> args;
        std::string input;
        int status;
    } refusals[] = {
        {{"passwd", "ALICE", "--stdin"}, "\n", 2},        // empty password
        {{"passwd", "ALICE", "--stdin"}, "", 2},          // no input at all
        {{"passwd", "ALICE", "--stdin"}, "pa|ss\n", 2},  // no login could ever send it
        {{"passwd", "ALICE"}, "x\nx\n", 2},               // no terminal to ask on
        {{"passwd", "SYSTEM", "--stdin"}, "pw\n", 2},     // the server's own section
        {{"passwd", "USERLOGINIP", "--stdin"}, "pw\n", 2},
        {{"passwd", "A/B", "--stdin"}, "pw\n", 2},
        {{"passwd", "A*B", "--stdin"}, "pw\n", 2},
        {{"passwd", "NOBODY", "--stdin"}, "pw\n", 4},
        {{"passwd", "--stdin"}, "pw\n", 2},               // no name
    };
    for (const auto& r : refusals) {
        const AdminRun refused = run(r.args, r.input);
        EXPECT_EQ(refused.status, r.status) << r.args[1] << ": " << refused.err;
        // Only the two cases with fewer than three arguments, where no account name is given, may
        // answer without the "ravizo-admin: " prefix.
        EXPECT_TRUE(refused.err.starts_with("ravizo-admin: ") || r.args.size() < 3) << refused.err;
    }
    // After every refusal the settings file is byte for byte as it was.
    EXPECT_EQ(readFile(engine_.settingsPath()), before);
}

TEST_F(AdminTest, DeletedAccountIsGoneForTheEngine) {
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "secret1"));
    ASSERT_TRUE(registerAndLogin("BOB", "secret2"));
    writeFile(engine_.storageRoot() + "ALICE/Disk/a.txt", "a");

    const std::string before = readFile(engine_.settingsPath());
    // Each refusal (no confirmation, unknown CAROL as status 4, ".." as a name) leaves both the
    // settings file and ALICE's files untouched.
    EXPECT_EQ(run({"delete", "ALICE"}).status, 2);  // no terminal and no --yes
    EXPECT_EQ(run({"delete", "CAROL", "--yes"}).status, 4);
    EXPECT_EQ(run({"delete", "..", "--yes"}).status, 2);
    EXPECT_EQ(readFile(engine_.settingsPath()), before);
    EXPECT_TRUE(fs::exists(engine_.storageRoot() + "ALICE/Disk/a.txt"));

    // Deleting drops the password, the storage folder and the USERLOGINTIME and USERLOGINIP
    // entries (an absent key reads as ""), and leaves BOB able to log in.
    const AdminRun deleted = run({"delete", "alice", "--yes"});
    ASSERT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_EQ(request("userlogin|ALICE|secret1", 10000), "userloginno");
    EXPECT_FALSE(fs::exists(engine_.storageRoot() + "ALICE"));
    EXPECT_EQ(get("USERLOGINTIME", "ALICE"), "");
    EXPECT_EQ(get("USERLOGINIP", "ALICE"), "");
    EXPECT_EQ(request("userlogin|BOB|secret2", 10000), "userloginok");
}

class AdminCleanupTest : public AdminTest {
protected:
    // AUTOCLEAR=30 makes accounts unused for more than 30 days stale.
    AdminCleanupTest() : AdminTest(30) {}
};

TEST_F(AdminCleanupTest, DryRunListsExactlyWhatTheNextStartRemoves) {
    awayFromMidnight();  // ages written now must still hold at the restart
    ASSERT_TRUE(engine_.start());
    // With a limit of 30, ages 30, 29 and 0 stay and 31 and 400 go, so only an age strictly above
    // the limit counts; FRANK has a date that cannot be read and no account, and is not listed.
    const std::vector<std::pair<std::string, int>> ages = {
        {"ALICE", 30}, {"BOB", 31}, {"CAROL", 400}, {"DAVE", 0}, {"ERIN", 29}};
    for (const auto& [name, age] : ages) {
        ASSERT_TRUE(registerAndLogin(name, "pw" + name));
        profile::write(engine_.settingsPath(), "USERLOGINTIME", name, dateAged(age));
    }
    profile::write(engine_.settingsPath(), "USERLOGINTIME", "FRANK", "not a date");

    const AdminRun dry = run({"cleanup", "--dry-run"});
    ASSERT_EQ(dry.status, 0) << dry.err;
    std::set<std::string> listed;
    for (const std::string& line : lines(dry.out)) listed.insert(firstWord(line));
    EXPECT_EQ(listed, (std::set<std::string>{"BOB", "CAROL"}));
    // A dry run removes no folder.
    for (const auto& [name, age] : ages) EXPECT_TRUE(fs::exists(engine_.storageRoot() + name));

    // The restart lets the engine clear stale accounts itself; an account counts as removed only
    // when both its folder and its password are gone, and that set must equal what the dry run
    // listed.
    engine_.stop();
    ASSERT_TRUE(engine_.start());
    std::set<std::string> removed;
    for (const auto& [name, age] : ages)
        if (!fs::exists(engine_.storageRoot() + name) && get(name, "PASSWORD").empty())
            removed.insert(name);
    EXPECT_EQ(removed, listed);
    // Once the engine has cleared them, a second dry run prints no line at all.
    EXPECT_EQ(lines(run({"cleanup", "--dry-run"}).out).size(), 0u);
}

TEST_F(AdminCleanupTest, WithoutDryRunRemovesNow) {
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "pw1"));
    ASSERT_TRUE(registerAndLogin("BOB", "pw2"));
    profile::write(engine_.settingsPath(), "USERLOGINTIME", "BOB", dateAged(45));
    // Without --dry-run the tool removes BOB at once, while the engine runs, and its output starts
    // with "removed".
    const AdminRun now = run({"cleanup"});
    ASSERT_EQ(now.status, 0) << now.err;
    EXPECT_EQ(firstWord(now.out), "removed");
    EXPECT_EQ(request("userlogin|BOB|pw2", 10000), "userloginno");
    EXPECT_FALSE(fs::exists(engine_.storageRoot() + "BOB"));
    EXPECT_EQ(request("userlogin|ALICE|pw1", 10000), "userloginok");
}

TEST_F(AdminTest, CheckFindsPlantedFaultsAndRepairsTheSafeOnes) {
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "pw1"));
    ASSERT_TRUE(registerAndLogin("BOB", "pw2"));
    // A freshly registered site has no findings: status 0. Findings give status 1.
    EXPECT_EQ(run({"check"}).status, 0);

    const std::string root = engine_.storageRoot();
    writeFile(root + "ORPHAN/Disk/keep.txt", "guest data");
    fs::remove(root + "ALICE/SYSTEM.INI");
    fs::remove_all(root + "BOB/Save");
    writeFile(root + ".staging/upload.part-Ab12Cd", "half an upload");
    writeFile(root + "BOB/SYSTEM.INI.part-Zz9Yy8", "half a settings write");
    // Uploads never write beside their targets: a guest's file with such a name is the guest's.
    writeFile(root + "BOB/Disk/movie.mkv.part-Ab12Cd", "a guest's own file");
    writeFile(root + "BOB/Disk/notes.part-1", "a guest's own file");
    // CAROL gets a section with no password and a line without '='; the report quotes that line as
    // "junk".
    writeFile(engine_.settingsPath(), readFile(engine_.settingsPath()) + "[CAROL]\r\njunk\r\n");

    const AdminRun found = run({"check"});
    EXPECT_EQ(found.status, 1);
    for (const char* expected : {"ORPHAN", "ALICE/SYSTEM.INI is missing", "BOB/Save",
                                 "upload.part-Ab12Cd", "SYSTEM.INI.part-Zz9Yy8",
                                 "[CAROL] has no password", "\"junk\""})
        EXPECT_NE(found.out.find(expected), std::string::npos) << expected << "\n" << found.out;
    // Names ending like upload leftovers under a guest's Disk are not findings.
    EXPECT_EQ(found.out.find("notes.part-1"), std::string::npos);
    EXPECT_EQ(found.out.find("movie.mkv.part-Ab12Cd"), std::string::npos);

    // While the engine runs, leftovers stay: one may be an upload in progress.
    const AdminRun live = run({"check", "--repair"});
    EXPECT_EQ(live.status, 1);
    EXPECT_NE(live.out.find("engine is running"), std::string::npos) << live.out;
    EXPECT_TRUE(fs::exists(root + ".staging/upload.part-Ab12Cd"));
    // With the engine running, the missing ALICE/SYSTEM.INI and BOB/Save are still restored, the
    // file holding exactly these two bytes; only the leftovers are held back.
    EXPECT_EQ(readFile(root + "ALICE/SYSTEM.INI"), "\xFF\xFE");
    EXPECT_TRUE(fs::is_directory(root + "BOB/Save"));

    engine_.stop();
    const AdminRun stopped = run({"check", "--repair"});
    // Leftovers are removed now, but the orphan folder and CAROL's section remain findings, so the
    // status stays 1.
    EXPECT_EQ(stopped.status, 1);  // the orphan and CAROL's section are the operator's call
    EXPECT_NE(stopped.out.find("repaired: removed upload leftover"), std::string::npos);
    EXPECT_FALSE(fs::exists(root + ".staging/upload.part-Ab12Cd"));
    EXPECT_FALSE(fs::exists(root + "BOB/SYSTEM.INI.part-Zz9Yy8"));
    EXPECT_TRUE(fs::exists(root + "BOB/Disk/movie.mkv.part-Ab12Cd"));
    EXPECT_TRUE(fs::exists(root + "BOB/Disk/notes.part-1"));
    EXPECT_EQ(readFile(root + "ORPHAN/Disk/keep.txt"), "guest data");

    // Once CAROL is deleted through the tool and the orphan folder is removed, check reports a
    // clean site.
    EXPECT_EQ(run({"delete", "CAROL", "--yes"}).status, 0);
    fs::remove_all(root + "ORPHAN");
    const AdminRun clean = run({"check"});
    EXPECT_EQ(clean.status, 0) << clean.out;
}

// Stale accounts' folders wait in the removal folder while the engine deletes them after its
// start: that is the engine's, not an account-less guest folder or an upload's leftovers.
TEST_F(AdminTest, CheckLeavesTheRemovalFolderToTheEngine) {
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "pw1"));
    const std::string root = engine_.storageRoot();
    // Both a guest folder and a .part-named file under .removed must go unreported, leaving status
    // 0.
    writeFile(root + ".removed/0/Disk/old.txt", "a removed guest's file");
    writeFile(root + ".removed/0/SYSTEM.INI.part-Ab12Cd", "half a settings write");

    const AdminRun found = run({"check"});
    EXPECT_EQ(found.status, 0) << found.out;
    EXPECT_EQ(found.out.find(".removed"), std::string::npos) << found.out;
}

// The tool and the engine write the settings file at once: registrations keep arriving
// while passwd rewrites the file, and no account and no password is lost.
TEST_F(AdminTest, RegistrationStormDuringPasswdLosesNoAccount) {
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "first"));
    // 4 threads of 15 give 60 registrations; with ALICE the accounts list must hold 61.
    constexpr int kThreads = 4, kEach = 15;
    std::atomic<int> refused = 0, finished = 0;
    std::vector<std::thread> storm;
    for (int t = 0; t < kThreads; ++t)
        storm.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "G" + std::to_string(t) + "X" + std::to_string(i);
                // Each from a PC of its own: one address registers only a few accounts an hour.
                const std::uint32_t from = 0x7F000301 + static_cast<std::uint32_t>(t * kEach + i);
                if (request("userreg|" + name + "|pw" + name, 20000, from) != "userregok")
                    ++refused;
            }
            ++finished;
        });
    int changes = 0;
    std::string last;
    // passwd keeps rewriting the file until every thread has finished and at least five changes
    // are made; `last` holds the final password.
    while (finished < kThreads || changes < 5) {
        last = "pass" + std::to_string(changes++);
        EXPECT_EQ(run({"passwd", "ALICE", "--stdin"}, last + "\n").status, 0);
    }
    for (auto& t : storm) t.join();
    EXPECT_EQ(refused, 0);

    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) {
            const std::string name = "G" + std::to_string(t) + "X" + std::to_string(i);
            // Every registration must keep both its password and its login time, whatever passwd
            // wrote meanwhile.
            EXPECT_FALSE(get(name, "PASSWORD").empty()) << name;
            EXPECT_FALSE(get("USERLOGINTIME", name).empty()) << name;
        }
    EXPECT_EQ(request("userlogin|ALICE|" + last, 10000), "userloginok");
    const auto list = nlohmann::json::parse(run({"accounts", "--json"}).out);
    EXPECT_EQ(list.size(), 1u + kThreads * kEach);
}

TEST_F(AdminTest, BadInputChangesNothingAndSaysWhy) {
    // A settings file that does not exist gives status 3 and is named; an unknown command or
    // option gives 2; --help gives 0 and a usage text for each command.
    const AdminRun missing = admin({"--settings", engine_.folder() + "/nowhere.ini", "accounts"});
    EXPECT_EQ(missing.status, 3);
    EXPECT_NE(missing.err.find("nowhere.ini"), std::string::npos);
    EXPECT_EQ(admin({"frobnicate"}).status, 2);
    EXPECT_EQ(admin({"usage", "--bogus"}).status, 2);
    for (const char* command : {"accounts", "passwd", "delete", "cleanup", "usage", "check"}) {
        const AdminRun help = admin({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find("Usage:"), std::string::npos) << command;
    }

    // A settings file the tool may read but not replace: nothing changes, exit status 5.
    // Run as root, the tool becomes the engine's user first (nobody here, owning the file
    // and the storage root), so the test works either way.
    writeFile(engine_.settingsPath(),
              readFile(engine_.settingsPath()) + "[ALICE]\r\nPASSWORD=pw1\r\n");
    fs::permissions(engine_.folder(), fs::perms(0755));
    // The folder holding the settings file is read-only, so the file can be read but not replaced.
    fs::permissions(engine_.folder() + "/Data", fs::perms(0555));
    fs::create_directories(engine_.storageRoot());
    std::string user = me();
    if (geteuid() == 0) {
        // Root ignores permission bits, so as root the file and storage root go to uid 65534, and
        // the tool, acting as that user, meets the read-only folder.
        ASSERT_EQ(chown(engine_.settingsPath().c_str(), 65534, 65534), 0);
        ASSERT_EQ(chown(engine_.storageRoot().c_str(), 65534, 65534), 0);
        user = getpwuid(65534)->pw_name;
    }
    const std::string before = readFile(engine_.settingsPath());
    const AdminRun unwritable = admin(
        {"--settings", engine_.settingsPath(), "--engine-user", user, "passwd", "ALICE", "--stdin"},
        "newpass\n");
    // Write access comes back before any assertion, so a failed check does not leave the folder
    // read-only.
    fs::permissions(engine_.folder() + "/Data", fs::perms(0755));
    // Status 5, and the file is unchanged byte for byte.
    EXPECT_EQ(unwritable.status, 5) << unwritable.err;
    EXPECT_EQ(readFile(engine_.settingsPath()), before);
}

}  // namespace
}  // namespace ravizo::testing
