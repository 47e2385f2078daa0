// The engine on a nearly full file system: a small tmpfs mounted by the test in a mount
// namespace of its own (root only; skipped otherwise). What does not fit ends its
// conversation unanswered and leaves the earlier version and no temporary file, what fits is
// stored, the engine keeps serving, and once there is room again everything works without a
// restart.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "common/profile.h"
#include "support/transfer_client.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

// A tmpfs of `kib` KiB on `folder`, seen by this process and its children only, unmounted
// when the object goes. `skipReason()` says why not when the system does not allow it.
class SmallFileSystem {
public:
    SmallFileSystem(const std::string& folder, int kib) : folder_(folder) {
        // The namespace keeps the mount from the rest of the machine, and ends with the
        // process even if it is killed before it unmounts.
        static const int unshared = unshare(CLONE_NEWNS) == 0 &&
                                            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0
                                        ? 0
                                        : errno;
        fs::create_directories(folder);
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        if (unshared != 0)
            reason_ = std::string("no mount namespace: ") + std::strerror(unshared);
        else if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            reason_ = std::string("mounting a tmpfs failed: ") + std::strerror(errno);
        else
            mounted_ = true;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    const std::string& skipReason() const { return reason_; }

    // Fills the file system with one file up to `leaveBytes` of free room.
    void fill(std::size_t leaveBytes) {
        {
            std::ofstream out(filler(), std::ios::binary);
            const std::string chunk(4096, 'f');
            while (out.write(chunk.data(), chunk.size()) && out.flush()) {
            }
        }
        fs::resize_file(filler(), fs::file_size(filler()) - std::min(leaveBytes, fs::file_size(filler())));
    }
    void makeRoom() { fs::remove(filler()); }
    std::uint64_t freeBytes() const {
        struct statvfs s {};
        statvfs(folder_.c_str(), &s);
        return static_cast<std::uint64_t>(s.f_bavail) * s.f_frsize;
    }

private:
    std::string filler() const { return folder_ + "/filler"; }

    std::string folder_;
    std::string reason_;
    bool mounted_ = false;
};

std::vector<std::string> partFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().filename().string().find(".part-") != std::string::npos)
            out.push_back(e.path().string());
    return out;
}

#define SKIP_UNLESS_MOUNTED(fs)                                                                \
    if (!(fs).skipReason().empty())                                                            \
    GTEST_SKIP() << "needs a small tmpfs (run as root, as CI does): " << (fs).skipReason()

TEST(FullFileSystem, StorageRootRefusesWhatDoesNotFitAndKeepsServing) {
    EngineProcess engine(settingsWithUser("ALICE"));
    SmallFileSystem storage(engine.storageRoot(), 2048);
    SKIP_UNLESS_MOUNTED(storage);
    const std::string user = makeUserFolders(engine, "ALICE");
    const std::string keep = randomBytes(100000, 1), archive = randomBytes(50000, 2);
    writeFile(user + "/Disk/keep.bin", keep);
    writeFile(user + "/Save/4.zip", archive);
    storage.fill(64 * 1024);
    ASSERT_TRUE(engine.start());
    TransferListener client;
    ASSERT_TRUE(client.listening());
    const std::uint64_t freeBefore = storage.freeBytes();

    // A new file too big for what is left: its write fails and the upload ends before the
    // last answer, so the sender knows (keep.bin never goes). The backup's frame that cannot
    // be written gets no answer.
    const std::string big = randomBytes(1 << 20, 3), newKeep = randomBytes(300000, 4);
    auto up = startTransfer(client, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(up);
    EXPECT_FALSE(playUpload(*up, {{"big.bin", big}, {"keep.bin", newKeep}}));
    auto save = startTransfer(client, "upsave|127.0.0.1|ALICE|4.zip");
    ASSERT_TRUE(save);
    EXPECT_FALSE(playUpsave(*save, randomBytes(200000, 5)));
    EXPECT_FALSE(fs::exists(user + "/Disk/big.bin"));
    EXPECT_TRUE(readFile(user + "/Disk/keep.bin") == keep);
    EXPECT_TRUE(readFile(user + "/Save/4.zip") == archive);
    EXPECT_EQ(partFiles(engine.storageRoot()), std::vector<std::string>{});
    EXPECT_EQ(storage.freeBytes(), freeBefore);

    // What fits is stored, and the other commands answer as ever.
    const std::string small = randomBytes(8000, 6);
    auto fits = startTransfer(client, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(fits);
    EXPECT_TRUE(playUpload(*fits, {{"small.bin", small}}));
    EXPECT_TRUE(closedByPeer(*fits, 5000));
    EXPECT_TRUE(readFile(user + "/Disk/small.bin") == small);
    EXPECT_EQ(request("diskinfo"), "diskinfo|512|0");
    EXPECT_EQ(request("dirlist|ALICE|\\"), "dirlist|*keep.bin|0*small.bin|0*");
    EXPECT_EQ(request("usersize|ALICE"), "usersize|512|.1");

    // With room again the same upload goes through, no restart needed.
    storage.makeRoom();
    auto retry = startTransfer(client, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(retry);
    EXPECT_TRUE(playUpload(*retry, {{"big.bin", big}, {"keep.bin", newKeep}}));
    EXPECT_TRUE(closedByPeer(*retry, 5000));
    EXPECT_TRUE(readFile(user + "/Disk/big.bin") == big);
    EXPECT_TRUE(readFile(user + "/Disk/keep.bin") == newKeep);
}

TEST(FullFileSystem, SettingsFolderRefusesNewAccountsAndLosesNone) {
    EngineProcess engine(settingsWithUser("ALICE"));
    const std::string settings = readFile(engine.settingsPath());
    SmallFileSystem data(engine.folder() + "/Data", 256);
    SKIP_UNLESS_MOUNTED(data);
    writeFile(engine.settingsPath(), settings);
    makeUserFolders(engine, "ALICE");
    data.fill(0);
    ASSERT_TRUE(engine.start());

    // No answer: "userregno" would tell the guest the name is taken.
    EXPECT_EQ(request("userreg|BOB|pw", 10000), std::nullopt);
    EXPECT_EQ(readFile(engine.settingsPath()), settings);
    EXPECT_EQ(partFiles(engine.folder() + "/Data"), std::vector<std::string>{});
    EXPECT_EQ(request("dirlist|ALICE|\\"), "dirlist|*");

    data.makeRoom();
    EXPECT_EQ(request("userreg|BOB|pw", 10000), "userregok");
    EXPECT_EQ(request("userlogin|ALICE|secret", 10000), "userloginok");
    const auto saved = profile::Document::parse(readFile(engine.settingsPath()));
    EXPECT_TRUE(saved.get("BOB", "PASSWORD").starts_with("$argon2id$"));
    EXPECT_TRUE(saved.get("ALICE", "PASSWORD").starts_with("$argon2id$"));
    EXPECT_EQ(saved.get("SYSTEM", "DISKSIZE"), "512");
}

}  // namespace
}  // namespace ravizo::testing
