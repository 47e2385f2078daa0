// Whose files ravizo-admin writes and whose engine it takes for this site's, against the
// real engine: run as root it works as the engine's user (nobody here), refuses a site that
// user does not own, finds and gives back entries of other users, lists quarantined folders
// and asks the engine's lock, not the process table, whether this site's engine runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "admin_run.h"
#include "common/profile.h"
#include "common/site_lock.h"
#include "support/engine_process.h"
#include "support/wait_for.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;  // nobody / nogroup
constexpr uid_t kOperator = 4242;  // stands for the café operator's account; needs no name

uid_t ownerOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

std::string nobodyName() {
    const passwd* entry = getpwuid(kNobody);
    return entry ? entry->pw_name : "";
}

// Gives every entry of `path` (links themselves) to `uid`:`gid`.
void chownTree(const std::string& path, uid_t uid, gid_t gid) {
    ASSERT_EQ(lchown(path.c_str(), uid, gid), 0) << path;
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const auto& entry : fs::recursive_directory_iterator(path))
        ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
}

class AdminSiteTest : public ::testing::Test {
protected:
    AdminSiteTest()
        : engine_("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=100\r\nAUTOCLEAR=0\r\n") {}

    AdminRun run(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--settings", engine_.settingsPath()});
        return admin(args, input);
    }
    AdminRun runAsEngineUser(std::vector<std::string> args, const std::string& input = "") {
        args.insert(args.begin(), {"--engine-user", nobodyName()});
        return run(args, input);
    }
    std::string root() const { return engine_.storageRoot(); }
    std::string settings() const { return engine_.settingsPath(); }

    // The site as the package leaves it: everything nobody's, the folders for the group.
    void hostedByNobody() {
        fs::permissions(engine_.folder(), fs::perms(0755));
        chownTree(engine_.folder() + "/Data", kNobody, kNobody);
        chownTree(root(), kNobody, kNobody);
    }

    EngineProcess engine_;
};

#define REQUIRE_ROOT()                                                                 \
    do {                                                                               \
        if (geteuid() != 0 || nobodyName().empty())                                    \
            GTEST_SKIP() << "needs root and a user 65534 to become the engine's user"; \
    } while (false)

// A console save leaves the settings file the operator's; folders the tool made then were
// the operator's too, and the engine (nobody) could not write them. Now they are nobody's.
TEST_F(AdminSiteTest, AsRootItWorksAsTheEngineUserWhoeverOwnsTheSettingsFile) {
    REQUIRE_ROOT();
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "secret1"));
    engine_.stop();
    fs::remove_all(root() + "ALICE/Save");
    fs::remove(root() + "ALICE/SYSTEM.INI");
    hostedByNobody();
    ASSERT_EQ(chown(settings().c_str(), kOperator, kNobody), 0);
    ASSERT_EQ(chmod(settings().c_str(), 0660), 0);

    const AdminRun repaired = runAsEngineUser({"check", "--repair"});
    EXPECT_EQ(repaired.status, 0) << repaired.out << repaired.err;
    EXPECT_EQ(ownerOf(root() + "ALICE/Save"), kNobody);
    EXPECT_EQ(ownerOf(root() + "ALICE/SYSTEM.INI"), kNobody);

    // The replaced settings file is written by nobody through the group.
    const AdminRun passwd = runAsEngineUser({"passwd", "ALICE", "--stdin"}, "Newpass1\n");
    ASSERT_EQ(passwd.status, 0) << passwd.err;
    EXPECT_EQ(ownerOf(settings()), kNobody);
    EXPECT_TRUE(profile::get(settings(), "ALICE", "PASSWORD").starts_with("$argon2id$"));
}

// What the engine's user could not write is refused with the reason, before anything is
// read or changed; the operator's own account (not root) acts as itself by the same rules.
TEST_F(AdminSiteTest, ASiteTheEngineUserCannotWriteIsRefusedWithTheReason) {
    REQUIRE_ROOT();
    fs::create_directories(root());
    writeFile(settings(), readFile(settings()) + "[ALICE]\r\nPASSWORD=Secret12\r\n");
    hostedByNobody();
    const std::string nobody = nobodyName();
    const std::vector<std::string> asNobody{"--engine-user", nobody};
    const struct Case {
        const char* what;
        uid_t rootOwner, settingsOwner;
        gid_t settingsGroup;
        mode_t settingsMode;
        std::vector<std::string> options;
        std::optional<uid_t> asUser;
        int status;
        std::string says;
    } cases[] = {
        {"the package's site", kNobody, kNobody, kNobody, 0640, asNobody, {}, 0, ""},
        {"saved by the console", kNobody, kOperator, kNobody, 0660, asNobody, {}, 0, ""},
        {"no such user", kNobody, kNobody, kNobody, 0640, {"--engine-user", "no-such-user"}, {},
         2, "no user \"no-such-user\""},
        {"root owns the storage root", 0, kNobody, kNobody, 0640, asNobody, {}, 7,
         "belongs to root, not to " + nobody},
        {"root's settings file", kNobody, 0, kNobody, 0640, asNobody, {}, 7, "cannot write it"},
        {"the operator's, not the group's", kNobody, kOperator, kOperator, 0660, asNobody, {}, 7,
         "chown " + nobody},
        {"not root: acts as itself", kNobody, kNobody, kNobody, 0640, {}, kNobody, 0, ""},
        {"not root: cannot become another", kNobody, kNobody, kNobody, 0640,
         {"--engine-user", "root"}, kNobody, 2, "only root"},
        {"not root: not the engine's user", kOperator, kNobody, kNobody, 0640, {}, kNobody, 7,
         "belongs to 4242, not to " + nobody},
    };
    if (getpwnam("ravizo") == nullptr) {
        const AdminRun missing = admin({"--settings", settings(), "accounts"});
        EXPECT_EQ(missing.status, 2);
        EXPECT_NE(missing.err.find("no user \"ravizo\""), std::string::npos) << missing.err;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chown(root().c_str(), c.rootOwner, kNobody), 0);
        ASSERT_EQ(chown(settings().c_str(), c.settingsOwner, c.settingsGroup), 0);
        ASSERT_EQ(chmod(settings().c_str(), c.settingsMode), 0);
        std::vector<std::string> args{"--settings", settings()};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back("accounts");
        const AdminRun result = admin(args, "", RAVIZO_ADMIN, c.asUser);
        EXPECT_EQ(result.status, c.status) << result.err;
        if (c.status == 7) {
            EXPECT_EQ(ownerOf(settings()), c.settingsOwner);
        }
        if (c.status == 0) {
            EXPECT_NE(result.out.find("ALICE"), std::string::npos) << result.out;
        } else {
            EXPECT_TRUE(result.err.starts_with("ravizo-admin: ")) << result.err;
            EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
            EXPECT_EQ(result.out, "");
        }
    }
}

// Entries of another user under the storage root are findings; --repair as root gives them
// to the engine's user without following links (the link's target stays as it was).
TEST_F(AdminSiteTest, CheckFindsEntriesOfOtherUsersAndRepairGivesThemBack) {
    REQUIRE_ROOT();
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "secret1"));
    engine_.stop();
    hostedByNobody();
    // What an engine started under the operator's account left behind.
    writeFile(root() + "ALICE/Disk/made by the operator/photo.jpg", "a guest's photo");
    chownTree(root() + "ALICE/Disk/made by the operator", kOperator, kOperator);
    TempDir outside;
    fs::permissions(outside.path(), fs::perms(0755));
    writeFile(outside / "target", "not the engine's");
    ASSERT_EQ(chown((outside / "target").c_str(), kOperator, kOperator), 0);
    fs::create_symlink(outside / "target", root() + "ALICE/Disk/link");
    ASSERT_EQ(lchown((root() + "ALICE/Disk/link").c_str(), kOperator, kOperator), 0);
    // Mode 0700: the engine's user cannot even look inside.
    writeFile(root() + "ALICE/Save/locked/save.dat", "a game save");
    chownTree(root() + "ALICE/Save/locked", 0, 0);
    fs::permissions(root() + "ALICE/Save/locked", fs::perms(0700));

    const AdminRun found = runAsEngineUser({"check"});
    EXPECT_EQ(found.status, 1);
    for (const std::string& expected :
         {root() + "ALICE/Disk/made by the operator belongs to 4242",
          root() + "ALICE/Disk/made by the operator/photo.jpg belongs to 4242",
          root() + "ALICE/Disk/link belongs to 4242",
          root() + "ALICE/Save/locked belongs to root",
          "cannot read folder " + root() + "ALICE/Save/locked"})
        EXPECT_NE(found.out.find(expected), std::string::npos) << expected << "\n" << found.out;

    const AdminRun repaired = runAsEngineUser({"check", "--repair"});
    EXPECT_EQ(repaired.status, 0) << repaired.out;
    EXPECT_NE(repaired.out.find("repaired: " + root() + "ALICE/Save/locked/save.dat belonged "
                                "to root, now to " + nobodyName()),
              std::string::npos)
        << repaired.out;
    for (const std::string& path :
         {root() + "ALICE/Disk/made by the operator",
          root() + "ALICE/Disk/made by the operator/photo.jpg", root() + "ALICE/Disk/link",
          root() + "ALICE/Save/locked", root() + "ALICE/Save/locked/save.dat"})
        EXPECT_EQ(ownerOf(path), kNobody) << path;
    EXPECT_EQ(ownerOf(outside / "target"), kOperator);
    EXPECT_EQ(readFile(root() + "ALICE/Save/locked/save.dat"), "a game save");
    EXPECT_EQ(runAsEngineUser({"check"}).status, 0);

    // Without root nothing can be given back: it stays a finding and says so.
    ASSERT_EQ(lchown((root() + "ALICE/Disk/link").c_str(), kOperator, kOperator), 0);
    const AdminRun notRoot = admin({"--settings", settings(), "check", "--repair"}, "",
                                   RAVIZO_ADMIN, kNobody);
    EXPECT_EQ(notRoot.status, 1);
    EXPECT_NE(notRoot.out.find("only root can give it back"), std::string::npos) << notRoot.out;
    EXPECT_EQ(ownerOf(root() + "ALICE/Disk/link"), kOperator);
}

// Folders the engine moved aside at a registration are listed for the operator and left
// alone, and their folder is no account-less guest folder.
TEST_F(AdminSiteTest, QuarantinedFoldersAreListedNeverRepaired) {
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "secret1"));
    engine_.stop();
    const std::string moved = root() + ".quarantine/BOB.20260101T120000Z";
    writeFile(moved + "/Disk/old.txt", "an old guest's file");
    writeFile(moved + ".1/Disk/older.txt", "an older guest's file");

    const AdminRun found = run({"--engine-user", getpwuid(geteuid())->pw_name, "check"});
    EXPECT_EQ(found.status, 1);
    EXPECT_NE(found.out.find("problem: quarantined " + moved + " "), std::string::npos)
        << found.out;
    EXPECT_NE(found.out.find("problem: quarantined " + moved + ".1 "), std::string::npos);
    EXPECT_EQ(found.out.find("has no account"), std::string::npos) << found.out;

    const AdminRun repair =
        run({"--engine-user", getpwuid(geteuid())->pw_name, "check", "--repair"});
    EXPECT_EQ(repair.status, 1);
    EXPECT_EQ(readFile(moved + "/Disk/old.txt"), "an old guest's file");
    EXPECT_EQ(readFile(moved + ".1/Disk/older.txt"), "an older guest's file");
}

// A process that waits until it is killed, started from `exe` (a copy with any name).
pid_t startIdle(const std::string& exe) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

void endProcess(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Whether this site's engine runs is asked of its lock: another program called Corvane, or
// an engine of another settings file, does not keep --repair from removing leftovers.
TEST_F(AdminSiteTest, RepairIsNotHeldBackByCorvanesOfOtherSites) {
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "secret1"));
    engine_.stop();
    const std::string me = getpwuid(geteuid())->pw_name;

    TempDir stranger;
    fs::copy_file(IDLE_PROGRAM, stranger / "Corvane");
    fs::permissions(stranger / "Corvane", fs::perms(0755));
    const pid_t idle = startIdle(stranger / "Corvane");
    ASSERT_TRUE(waitFor([&] { return fs::exists("/proc/" + std::to_string(idle) + "/exe") &&
                                     fs::read_symlink("/proc/" + std::to_string(idle) + "/exe")
                                         .filename() == "Corvane"; }));
    writeFile(root() + ".staging/upload.part-Ab12Cd", "half an upload");
    const AdminRun besideStranger = run({"--engine-user", me, "check", "--repair"});
    endProcess(idle);
    EXPECT_EQ(besideStranger.status, 0) << besideStranger.out;
    EXPECT_FALSE(fs::exists(root() + ".staging/upload.part-Ab12Cd")) << besideStranger.out;

    EngineProcess otherSite("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=100\r\n");
    ASSERT_TRUE(otherSite.start());
    writeFile(root() + ".staging/upload.part-Cd34Ef", "half an upload");
    const AdminRun besideOther = run({"--engine-user", me, "check", "--repair"});
    EXPECT_EQ(besideOther.status, 0) << besideOther.out;
    EXPECT_FALSE(fs::exists(root() + ".staging/upload.part-Cd34Ef")) << besideOther.out;
    otherSite.stop();

    // This site's own engine does hold it back.
    ASSERT_TRUE(engine_.start());
    writeFile(root() + ".staging/upload.part-Ef56Gh", "an upload in progress");
    const AdminRun live = run({"--engine-user", me, "check", "--repair"});
    EXPECT_EQ(live.status, 1);
    EXPECT_NE(live.out.find("the engine is running"), std::string::npos) << live.out;
    EXPECT_TRUE(fs::exists(root() + ".staging/upload.part-Ef56Gh"));
}

// One engine per settings file, wherever it runs: a second one on the same settings file in
// a network of its own (where the port is free) refuses to start, and says why.
TEST_F(AdminSiteTest, SecondEngineOnTheSameSettingsFileRefusesToStart) {
    ASSERT_TRUE(engine_.start());
    std::string unused;
    EXPECT_EQ(siteEngineState(settings(), &unused), SiteEngine::running);

    TempDir io;
    const pid_t second = fork();
    if (second == 0) {
        const int err = open((io / "err").c_str(), O_WRONLY | O_CREAT, 0600);
        if (err < 0 || unshare(CLONE_NEWNET) != 0) _exit(126);
        dup2(err, 2);
        const std::string exe = engine_.folder() + "/Corvane";
        execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(second, 0);
    int status = 0;
    const bool ended = waitFor([&] { return waitpid(second, &status, WNOHANG) == second; }, 30000);
    if (!ended) endProcess(second);
    if (ended && WIFEXITED(status) && WEXITSTATUS(status) == 126)
        GTEST_SKIP() << "no network namespace can be made here";
    ASSERT_TRUE(ended) << "the second engine is serving the same settings file";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    const std::string said = readFile(io / "err");
    EXPECT_NE(said.find("another engine already serves " + settings()), std::string::npos)
        << said;

    // The first one still serves, and once it is gone the lock is free again.
    EXPECT_TRUE(request("diskinfo").has_value());
    engine_.stop();
    EXPECT_EQ(siteEngineState(settings(), &unused), SiteEngine::stopped);
}

// The password rules of the login window: what a guest cannot type or the login window
// refuses is refused with the reason, and nothing changes.
TEST_F(AdminSiteTest, PasswdTakesOnlyPasswordsTheLoginWindowAccepts) {
    ASSERT_TRUE(engine_.start());
    ASSERT_TRUE(registerAndLogin("ALICE", "secret1"));
    const std::string me = getpwuid(geteuid())->pw_name;
    const struct {
        std::string password;
        const char* reason;
    } refused[] = {
        {"x", "4 to 20 characters"},
        {"abc", "4 to 20 characters"},
        {std::string(21, 'a'), "4 to 20 characters"},
        {"with space", "letters A-Z"},
        {"p\xC3\xA4sswort", "letters A-Z"},
        {"semi;colon", "letters A-Z"},
        {"tab\there", "letters A-Z"},
    };
    const std::string before = readFile(settings());
    for (const auto& r : refused) {
        const AdminRun result =
            run({"--engine-user", me, "passwd", "ALICE", "--stdin"}, r.password + "\n");
        EXPECT_EQ(result.status, 2) << r.password;
        EXPECT_NE(result.err.find(r.reason), std::string::npos) << r.password << ": " << result.err;
        EXPECT_NE(result.err.find("nothing changed"), std::string::npos) << result.err;
    }
    EXPECT_EQ(readFile(settings()), before);

    for (const std::string& password : {std::string("abcd"), std::string(20, 'Z'),
                                       std::string("Mixed123")}) {
        const AdminRun result =
            run({"--engine-user", me, "passwd", "ALICE", "--stdin"}, password + "\n");
        ASSERT_EQ(result.status, 0) << password << ": " << result.err;
        EXPECT_EQ(request("userlogin|ALICE|" + password, 10000), "userloginok") << password;
    }
}

}  // namespace
}  // namespace ravizo::testing
