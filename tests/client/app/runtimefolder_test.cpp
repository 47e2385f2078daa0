// The folder of the instance lock and the local socket when XDG_RUNTIME_DIR is missing or
// not private: another local account must not be able to make it first, link it elsewhere
// or write into it, so the lock and the socket name stay this user's.
#include "client/app/runtimefolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "client/app/windowcontrol.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ravizo::testing::EnvironmentOverride;
using ravizo::testing::TempDir;

// XDG_RUNTIME_DIR absent for one object's life, put back after.
class RuntimeDirUnset {
public:
    // saved_ stays empty when the variable was absent, so an absent variable and an empty one are
    // told apart on restore.
    RuntimeDirUnset() {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) saved_ = old;
        unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeDirUnset() {
        // Restored only if it existed before. With overwrite set to 1, a value a test set
        // meanwhile is replaced.
        if (saved_) setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    }

private:
    std::optional<std::string> saved_;
};

// The per-user folder name uses the effective uid, so euid 1000 gives "ravizo-1000".
std::string perUser() { return "ravizo-" + std::to_string(geteuid()); }

// lstat reports a symlink's own mode and not its target's. Masking with 07777 drops the file-type
// bits, so a private folder compares equal to 0700.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// A scratch temporary folder and cache home; XDG_RUNTIME_DIR unset.
struct NoRuntimeDir {
    // Members are built in declaration order: scratch first, then the paths built from it, then
    // the unset and the override. They are undone in reverse order.
    TempDir scratch;
    std::string tmp = scratch / "tmp", cache = scratch / "cache";
    std::string tmpFolder = tmp + "/" + perUser(), cacheFolder = cache + "/" + perUser();
    RuntimeDirUnset unset;
    EnvironmentOverride env{{{"TMPDIR", tmp}, {"XDG_CACHE_HOME", cache}}};

    NoRuntimeDir() {
        fs::create_directories(tmp);
        // Sticky and world-writable like a shared /tmp, so any account could create the per-user
        // folder there first.
        chmod(tmp.c_str(), 01777);
    }
};

TEST(RuntimeFolder, WithoutXdgRuntimeDirAFolderOfOurOwnHoldsTheLockAndTheSocket) {
    NoRuntimeDir user;
    ASSERT_EQ(ravizo::client::privateRuntimeFolder().toStdString(), user.tmpFolder);
    EXPECT_EQ(modeOf(user.tmpFolder), 0700u);
    EXPECT_EQ(ravizo::client::instanceLockPath().toStdString(),
              user.tmpFolder + "/Quorrel-Disk.lock");
    EXPECT_EQ(ravizo::client::instanceSocketPath().toStdString(), user.tmpFolder + "/Quorrel-Disk");

    // The first server takes the lock and creates the socket. Another start in the same process is
    // refused while it lives, and is allowed again once it is destroyed.
    std::unique_ptr<ravizo::client::InstanceServer> first = ravizo::client::InstanceServer::start();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->serving());
    EXPECT_TRUE(fs::exists(user.tmpFolder + "/Quorrel-Disk.lock"));
    EXPECT_TRUE(fs::is_socket(user.tmpFolder + "/Quorrel-Disk"));
    EXPECT_FALSE(ravizo::client::InstanceServer::start()) << "a second interactive client started";
    first.reset();
    EXPECT_TRUE(ravizo::client::InstanceServer::start()) << "the lock was not given back";
}

TEST(RuntimeFolder, AFolderNotPrivateIsPassedOverAndLeftAlone) {
    struct Case {
        const char* what;
        std::function<void(const std::string& path, const std::string& scratch)> make;
    };
    // Each case makes the per-user path unusable in a different way, at whatever path it is given;
    // the second argument is where a link target may be put.
    const Case cases[] = {
        {"mode 0755", [](const std::string& p, const std::string&) {
             fs::create_directory(p);
             chmod(p.c_str(), 0755);
         }},
        {"mode 0777", [](const std::string& p, const std::string&) {
             fs::create_directory(p);
             chmod(p.c_str(), 0777);
         }},
        {"owned by another account", [](const std::string& p, const std::string&) {
             fs::create_directory(p);
             chmod(p.c_str(), 0700);
             // Handing the folder to uid 65534 needs root, which is why the loop skips this case
             // for other users.
             ASSERT_EQ(chown(p.c_str(), geteuid() == 0 ? 65534 : geteuid(), -1), 0);
         }},
        {"a link to a private folder", [](const std::string& p, const std::string& scratch) {
             const std::string target = scratch + "/elsewhere";
             fs::create_directories(target);
             chmod(target.c_str(), 0700);
             fs::create_directory_symlink(target, p);
         }},
        {"a file", [](const std::string& p, const std::string&) {
             ravizo::testing::writeFile(p, "");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without root the chown above cannot hand the folder to another account, so the case
        // cannot be built.
        if (std::string(c.what) == "owned by another account" && geteuid() != 0) continue;
        // Taken in the temporary folder: the cache home's folder is used.
        {
            NoRuntimeDir user;
            c.make(user.tmpFolder, user.scratch.path());
            // symlink_status describes the link itself, so the check at 390 catches a mode change
            // on the link or folder that was taken, not on its target.
            const fs::file_status before = fs::symlink_status(user.tmpFolder);
            EXPECT_EQ(ravizo::client::privateRuntimeFolder().toStdString(), user.cacheFolder);
            EXPECT_EQ(modeOf(user.cacheFolder), 0700u);
            EXPECT_EQ(fs::symlink_status(user.tmpFolder).permissions(), before.permissions());
            std::unique_ptr<ravizo::client::InstanceServer> server =
                ravizo::client::InstanceServer::start();
            ASSERT_TRUE(server);
            EXPECT_TRUE(fs::exists(user.cacheFolder + "/Quorrel-Disk.lock"));
            // is_directory follows links, so in the link case it is the target that must have
            // stayed empty.
            if (fs::is_directory(user.tmpFolder)) {
                EXPECT_TRUE(fs::is_empty(user.tmpFolder)) << "something was written into it";
            }
        }
        // As XDG_RUNTIME_DIR: passed over for the temporary folder's.
        {
            TempDir scratch;
            const std::string runtime = scratch / "run";
            // The same unsafe shapes used as XDG_RUNTIME_DIR itself: the per-user folder under
            // TMPDIR, here the scratch root, is expected instead.
            c.make(runtime, scratch.path());
            EnvironmentOverride env{{{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", scratch.path()}}};
            EXPECT_EQ(ravizo::client::privateRuntimeFolder().toStdString(), scratch / perUser());
        }
        // Taken in both places: nothing is used, and the client runs unguarded rather than
        // in a folder someone else controls.
        {
            NoRuntimeDir user;
            // The cache home must exist, because the makers use create_directory, which does not
            // create parents.
            fs::create_directories(user.cache);
            c.make(user.tmpFolder, user.scratch.path());
            // A separate "/2" scratch path keeps the link case's two targets apart;
            // create_directories builds it.
            c.make(user.cacheFolder, user.scratch.path() + "/2");
            // An empty QString means no folder is usable, and the socket path is empty too.
            EXPECT_EQ(ravizo::client::privateRuntimeFolder(), QString());
            EXPECT_EQ(ravizo::client::instanceSocketPath(), QString());
            std::unique_ptr<ravizo::client::InstanceServer> server =
                ravizo::client::InstanceServer::start();
            ASSERT_TRUE(server);
            // start still returns a server so the client can run, but nothing is served and no
            // lock is held. askRunningClient then finds nobody within 500 ms.
            EXPECT_FALSE(server->serving());
            EXPECT_EQ(ravizo::client::askRunningClient(QStringLiteral("text 1"), 500),
                      std::nullopt);
        }
    }
}

TEST(RuntimeFolder, APrivateXdgRuntimeDirIsUsedAsItIs) {
    TempDir scratch;
    const std::string runtime = scratch / "run";
    fs::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    // Given with a trailing slash, the path is expected back without it, and TMPDIR is left
    // untouched.
    EnvironmentOverride env{{{"XDG_RUNTIME_DIR", runtime + "/"}, {"TMPDIR", scratch.path()}}};
    EXPECT_EQ(ravizo::client::privateRuntimeFolder().toStdString(), runtime);
    EXPECT_FALSE(fs::exists(scratch / perUser())) << "a folder was made needlessly";
}

}  // namespace
