// What the operator relies on with the real engine: it runs only as the owner of the storage
// root, says in its journal what it did not store and what it removed, gives no false answer
// while the settings file cannot be written, and never hands a folder without an account to
// whoever registers its name.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/profile.h"
#include "support/engine_process.h"
#include "support/transfer_client.h"
#include "support/wait_for.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";
constexpr int kHashWaitMs = 20000;  // a reply that needs password hashing, under load
constexpr int kNoReplyMs = 3000;    // how long a check that no reply comes waits

std::size_t count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool logged(const EngineProcess& engine, const std::string& part) {
    return waitFor([&] { return engine.errorOutput().find(part) != std::string::npos; }, 15000);
}

// ---------------------------------------------------------------------------------------
// Identity: the owner of the storage root.

TEST(EngineIdentity, RefusesAStorageRootOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "giving the storage root another owner needs root";
    EngineProcess engine(kIni);
    const std::string root = engine.storageRoot();
    fs::create_directories(root);
    ASSERT_EQ(::chown(root.c_str(), 65534, 65534), 0) << std::strerror(errno);
    EXPECT_EQ(engine.runToExit(), 2);
    const std::string err = engine.errorOutput();
    EXPECT_EQ(count(err, "\n"), 1u) << err;
    EXPECT_NE(err.find("the storage root " + root + " belongs to "), std::string::npos) << err;
    EXPECT_NE(err.find("uid 65534"), std::string::npos) << err;
    EXPECT_NE(err.find("runs as root (uid 0)"), std::string::npos) << err;
    EXPECT_NE(err.find("run the engine as that user, e.g. through the service"),
              std::string::npos)
        << err;
    EXPECT_TRUE(fs::is_empty(root)) << "made something in a root it does not own";

    // Its own again (as the service's engine finds it), it serves.
    ASSERT_EQ(::chown(root.c_str(), 0, 0), 0);
    ASSERT_TRUE(engine.start()) << engine.errorOutput();
    EXPECT_EQ(request("diskinfo"), "diskinfo|512|0");
}

// ---------------------------------------------------------------------------------------
// Stored-nothing outcomes in the journal.

TEST(EngineLog, SaysWhatItReadAndWhatItRemovedAtStart) {
    EngineProcess engine(
        "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=64\r\nAUTOCLEAR=30\r\n"
        "[OLD1]\r\nPASSWORD=x\r\n[OLD2]\r\nPASSWORD=x\r\n[FRESH]\r\nPASSWORD=x\r\n"
        "[USERLOGINTIME]\r\nOLD1=01-02-2020\r\nOLD2=03-04-2021\r\nFRESH=12-31-2099\r\n");
    ASSERT_TRUE(engine.start());
    const std::string err = engine.errorOutput();
    EXPECT_NE(err.find("Corvane: settings: " + engine.settingsPath() + ": ROOTDIR " +
                       engine.storageRoot() +
                       ", DISKSIZE 64 MB per user, AUTOCLEAR 30 days, BINDINGIDLE 60 minutes\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Corvane: stale accounts removed: 2 without a login for more than 30 "
                       "days, with their folders: OLD1, OLD2\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("FRESH"), std::string::npos) << err;
}

// Registrations the engine refused, each with its reason and never with the password; one
// kind flooding from an address does not hide another kind's line from that address.
TEST(EngineLog, RefusedRegistrationsAndDiscardedUploads) {
    EngineProcess engine(settingsWithUser("ALICE", "127.0.0.1", "1"));
    ASSERT_TRUE(engine.start());
    struct Case {
        std::string request;
        std::string line;
    } cases[] = {
        {"userreg|alice|Pw1|x", "registration of ALICE from 127.0.0.1 refused: the name is taken"},
        {"userreg|bob|", "registration of BOB from 127.0.0.1 refused: the password is empty"},
        {"userreg|.quarantine|Pw1",
         "registration of .QUARANTINE from 127.0.0.1 refused: a user name may not begin with"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(request(c.request, kHashWaitMs), "userregno") << c.request;
        EXPECT_TRUE(logged(engine, "Corvane: registration refused: " + c.line))
            << c.request << "\n"
            << engine.errorOutput();
    }
    EXPECT_FALSE(fs::exists(engine.storageRoot() + ".QUARANTINE"));
    EXPECT_EQ(engine.errorOutput().find("Pw1"), std::string::npos) << engine.errorOutput();

    // Beyond its allowance for this kind, the address's other kinds still get their lines.
    for (int i = 0; i < 30; ++i) request("userreg|alice|Pw1", kHashWaitMs);
    EXPECT_TRUE(waitFor([&] {
        return count(engine.errorOutput(), "Corvane: registration refused: ") >= 20;
    })) << engine.errorOutput();

    makeUserFolders(engine, "ALICE");
    TransferListener listener;
    ASSERT_TRUE(listener.listening());
    const std::string big(2 * 1024 * 1024, 'q');
    auto over = startTransfer(listener, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(over);
    EXPECT_FALSE(playUpload(*over, {{"big.bin", big}}));
    EXPECT_TRUE(logged(engine, "Corvane: not stored: userup for ALICE from 127.0.0.1: "
                               "\"big.bin\": over the quota\n"))
        << engine.errorOutput();

    // A path deeper than the engine keeps is taken in and dropped: the operator hears of it.
    std::string deep;
    for (int i = 0; i < 40; ++i) deep += "d\\";
    deep += "f.txt";
    auto dropped = startTransfer(listener, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(dropped);
    playUpload(*dropped, {{deep, "small"}});
    EXPECT_TRUE(logged(engine, "\": too many folder levels; taken in and dropped\n"))
        << engine.errorOutput();

    // A folder that cannot be made (a file stands in its way): the listing shows the guest
    // no folder, and the operator hears why.
    writeFile(engine.storageRoot() + "ALICE/Disk/plain", "x");
    request("createfolder|ALICE|\\|plain\\sub", kHashWaitMs);
    EXPECT_TRUE(logged(engine, "Corvane: not stored: createfolder for ALICE from 127.0.0.1: "
                               "\"\\plain\\sub\": the folder cannot be made: "))
        << engine.errorOutput();
    EXPECT_EQ(count(engine.errorOutput(), "Corvane: registration refused: "), 20u);
}

// ---------------------------------------------------------------------------------------
// The settings file cannot be written: logins get no answer, and the journal says why.

// Makes a folder read-only while it lives, for root too: a read-only bind mount in a mount
// namespace of the test's own, which an engine started afterwards shares. Without root, the
// folder's write permission does it.
class ReadOnlyFolder {
public:
    // Before the engine starts: the mount namespace it is to share.
    static std::string prepare() {
        if (geteuid() != 0) return {};
        static std::string why = [] {
            if (::unshare(CLONE_NEWNS) != 0)
                return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return std::string("making / private: ") + std::strerror(errno);
            return std::string();
        }();
        return why;
    }

    explicit ReadOnlyFolder(std::string folder) : folder_(std::move(folder)) {
        if (geteuid() != 0) {
            made_ = ::chmod(folder_.c_str(), 0555) == 0;
            return;
        }
        made_ = ::mount(folder_.c_str(), folder_.c_str(), nullptr, MS_BIND, nullptr) == 0;
        if (made_ && ::mount(nullptr, folder_.c_str(), nullptr,
                             MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            ::umount2(folder_.c_str(), MNT_DETACH);
            made_ = false;
        }
    }
    ~ReadOnlyFolder() { undo(); }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    bool made() const { return made_; }
    void undo() {
        if (!made_) return;
        made_ = false;
        if (geteuid() == 0) {
            ::umount2(folder_.c_str(), MNT_DETACH);
        } else {
            ::chmod(folder_.c_str(), 0755);
        }
    }

private:
    std::string folder_;
    bool made_ = false;
};

TEST(EngineSettingsUnwritable, LoginsGetNoAnswerAndOneLineSaysWhy) {
    if (const std::string why = ReadOnlyFolder::prepare(); !why.empty())
        GTEST_SKIP() << "no mount namespace for a read-only settings folder: " << why;
    EngineProcess engine(kIni);
    ASSERT_TRUE(engine.start());
    ASSERT_EQ(request("userreg|alice|Secret1", kHashWaitMs), "userregok");
    const std::string before = readFile(engine.settingsPath());
    {
        ReadOnlyFolder readOnly(engine.folder() + "/Data");
        ASSERT_TRUE(readOnly.made()) << std::strerror(errno);
        // Right and wrong passwords alike: "wrong password" would be untrue for the one and
        // is not what stops the other.
        EXPECT_EQ(request("userlogin|alice|Secret1", kHashWaitMs / 2), std::nullopt);
        EXPECT_EQ(request("userlogin|ALICE|Secret1", kNoReplyMs), std::nullopt);
        const std::string line = "Corvane: cannot write the settings file " +
                                 engine.settingsPath() + ": ";
        EXPECT_TRUE(logged(engine, line)) << engine.errorOutput();
        const std::string err = engine.errorOutput();
        EXPECT_EQ(count(err, line), 1u) << err;
        EXPECT_NE(err.find("; logins are not answered until it can be written\n"),
                  std::string::npos)
            << err;
        EXPECT_EQ(err.find("Secret1"), std::string::npos) << err;
        // Nor is "the old password is wrong" the truth for a password change.
        EXPECT_EQ(request("userpass|ALICE|Secret1|Secret9", kNoReplyMs), std::nullopt);
        // A registration cannot be kept either: no answer ("userregno" reads "name taken"),
        // and the reason in the log.
        EXPECT_EQ(request("userreg|bob|Secret2", kHashWaitMs / 2), std::nullopt);
        EXPECT_TRUE(logged(engine, "registration of BOB from 127.0.0.1 refused: cannot write "
                                   "the settings file: "))
            << engine.errorOutput();
        EXPECT_FALSE(fs::exists(engine.storageRoot() + "BOB"));
    }
    EXPECT_EQ(readFile(engine.settingsPath()), before);
    EXPECT_EQ(request("userlogin|alice|Secret1", kHashWaitMs), "userloginok");
    EXPECT_EQ(request("userlogin|alice|wrong", kHashWaitMs), "userloginno");
    EXPECT_EQ(request("userpass|ALICE|Secret1|Secret9", kHashWaitMs), "userpassok");
}

// ---------------------------------------------------------------------------------------
// Registration never adopts a folder without an account.

class RegisterQuarantine : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine_.start()); }

    std::string root() const { return engine_.storageRoot(); }
    // What the quarantine folder holds: entry name -> the secret file's contents (or "").
    std::vector<std::string> quarantined() const {
        std::vector<std::string> out;
        if (!fs::is_directory(root() + ".quarantine")) return out;
        for (const auto& e : fs::directory_iterator(root() + ".quarantine"))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    EngineProcess engine_{kIni};
};

TEST_F(RegisterQuarantine, AnOrphanFolderInAnyCaseIsMovedAsideFirst) {
    const std::string elsewhere = engine_.folder() + "/elsewhere";
    writeFile(elsewhere + "/Disk/secret.txt", "someone's");
    struct Case {
        std::string entry;  // what a restored backup left in the storage root
        bool link;          // a link to a folder outside, rather than a folder
    } cases[] = {{"ALICE", false}, {"alice", false}, {"Alice", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        if (c.link) {
            fs::create_directory_symlink(elsewhere, root() + c.entry);
        } else {
            writeFile(root() + c.entry + "/Disk/secret.txt", "someone's");
        }
        const std::size_t before = quarantined().size();
        ASSERT_EQ(request("userreg|aLiCe|Pw1234", kHashWaitMs), "userregok");
        // The new account starts empty.
        EXPECT_TRUE(fs::is_directory(root() + "ALICE/Disk"));
        EXPECT_TRUE(fs::is_empty(root() + "ALICE/Disk"));
        EXPECT_FALSE(fs::exists(root() + "alice"));
        EXPECT_FALSE(fs::exists(root() + "Alice"));
        // The orphan waits for the operator, out of every guest's reach.
        const std::vector<std::string> now = quarantined();
        ASSERT_EQ(now.size(), before + 1);
        struct stat st {};
        ASSERT_EQ(::stat((root() + ".quarantine").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        std::string moved;
        for (const std::string& name : now)
            if (name.rfind(c.entry + ".", 0) == 0 && name.size() == c.entry.size() + 17)
                moved = name;
        ASSERT_FALSE(moved.empty()) << "no " << c.entry << ".yyyymmddTHHMMSSZ";
        EXPECT_EQ(moved.back(), 'Z');
        const std::string path = root() + ".quarantine/" + moved;
        EXPECT_EQ(fs::is_symlink(path), c.link);
        EXPECT_EQ(readFile(path + "/Disk/secret.txt"), "someone's");
        EXPECT_TRUE(logged(engine_, "Corvane: quarantined: " + root() + c.entry +
                                        " had no account; moved to " + path +
                                        " before registering ALICE from 127.0.0.1\n"))
            << engine_.errorOutput();

        // Gone again, as a deleted account whose folder stayed.
        fs::remove_all(root() + "ALICE");
        profile::deleteSection(engine_.settingsPath(), "ALICE");
    }
    // The same name twice within a second gets a numbered place, never overwrites one.
    writeFile(root() + "ALICE/Disk/one.txt", "1");
    ASSERT_EQ(request("userreg|alice|Pw1234", kHashWaitMs), "userregok");
    fs::remove_all(root() + "ALICE");
    profile::deleteSection(engine_.settingsPath(), "ALICE");
    writeFile(root() + "ALICE/Disk/two.txt", "2");
    ASSERT_EQ(request("userreg|alice|Pw1234", kHashWaitMs), "userregok");
    std::size_t ones = 0, twos = 0;
    for (const std::string& name : quarantined()) {
        ones += fs::exists(root() + ".quarantine/" + name + "/Disk/one.txt");
        twos += fs::exists(root() + ".quarantine/" + name + "/Disk/two.txt");
    }
    EXPECT_EQ(ones, 1u);
    EXPECT_EQ(twos, 1u);
}

TEST_F(RegisterQuarantine, ARegistrationThatCannotMoveTheOrphanIsRefused) {
    writeFile(root() + "ALICE/Disk/secret.txt", "someone's");
    writeFile(root() + ".quarantine", "not a folder");
    EXPECT_EQ(request("userreg|alice|Pw1234", kHashWaitMs), "userregno");
    EXPECT_TRUE(profile::get(engine_.settingsPath(), "ALICE", "PASSWORD").empty());
    EXPECT_EQ(readFile(root() + "ALICE/Disk/secret.txt"), "someone's");
    EXPECT_TRUE(logged(engine_, "Corvane: registration refused: registration of ALICE from "
                                "127.0.0.1 refused: a folder of that name without an account "
                                "stays: cannot move " +
                                    root() + "ALICE aside to "))
        << engine_.errorOutput();
    EXPECT_EQ(request("userlogin|alice|Pw1234", kHashWaitMs), "userloginno");
}

// An account's own folder is its own: a login, or a registration refused for a taken
// name, moves nothing.
TEST_F(RegisterQuarantine, AnAccountsFolderStays) {
    ASSERT_EQ(request("userreg|alice|Pw1234", kHashWaitMs), "userregok");
    writeFile(root() + "ALICE/Disk/mine.txt", "mine");
    EXPECT_EQ(request("userreg|alice|Other1", kHashWaitMs), "userregno");
    EXPECT_EQ(request("userlogin|alice|Pw1234", kHashWaitMs), "userloginok");
    EXPECT_EQ(readFile(root() + "ALICE/Disk/mine.txt"), "mine");
    EXPECT_TRUE(quarantined().empty());
}

}  // namespace
}  // namespace ravizo::testing
