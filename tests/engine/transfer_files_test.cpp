#include "engine/transfer_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "common/storage.h"
#include "engine/quota.h"
#include "support/temp_dir.h"

namespace ravizo::engine {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::writeFile;

class TransferFiles : public ::testing::Test {
protected:
    void SetUp() override {
        engine_.rootDir = root_ + "/";
        engine_.diskSize = 1;
        fs::create_directories(disk_);
        fs::create_directories(outside_);
        writeFile(outside_ + "/secret.txt", "secret");
        ASSERT_TRUE(resetStagingFolder(engine_));
        staging_ = root_ + "/.staging";
    }

    std::vector<std::string> names(std::string_view shown, std::string_view selection) {
        std::vector<std::string> out;
        const auto items = buildSendList(disk_ + "/", shown, selection);
        EXPECT_TRUE(items);
        for (const SendItem& item : items.value_or(std::vector<SendItem>{})) {
            out.push_back(item.name);
            EXPECT_EQ(item.path, disk_ + "/" + std::string(shown) + item.name);
        }
        return out;
    }

    // A whole file received for `target`: true when it was put in place.
    bool receive(const std::string& target, std::string_view bytes) {
        QuotaAccount quota = ledgers_.open(engine_, "ALICE");
        IncomingFile file;
        EXPECT_TRUE(file.open(engine_, target, quota));
        EXPECT_TRUE(file.reserve(bytes.size()));
        file.write(bytes);
        return file.commit();
    }

    std::vector<std::string> leftovers(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(folder))
            if (e.path().filename().string().find(".part-") != std::string::npos)
                out.push_back(e.path().filename().string());
        return out;
    }

    testing::TempDir dir_;
    std::string root_ = dir_ / "storage";
    std::string disk_ = root_ + "/ALICE/Disk";
    std::string outside_ = dir_ / "outside";
    std::string staging_;
    Engine engine_;  // a quota of 1 MiB
    QuotaLedgers ledgers_;
};

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST_F(TransferFiles, SendListTakesFilesOfAFolderBeforeItsSubfolders) {
    for (const char* f :
         {"F/z.txt", "F/a.txt", "F/S/b.txt", "F/S/T/c.txt", "F/R/d.txt", "x.txt", "G/H/only.txt"})
        writeFile(disk_ + "/" + f, f);
    fs::create_directories(disk_ + "/E/Sub");
    EXPECT_EQ(names("\\", "F*x.txt*missing.txt*E*"),
              (std::vector<std::string>{"F\\a.txt", "F\\z.txt", "F\\R\\d.txt", "F\\S\\b.txt",
                                        "F\\S\\T\\c.txt", "x.txt"}));
    // Relative to the folder shown; empty elements and an empty folder give nothing.
    EXPECT_EQ(names("\\G\\", "H**"), (std::vector<std::string>{"H\\only.txt"}));
    EXPECT_TRUE(names("\\", "E*").empty());
}

TEST_F(TransferFiles, SendListAndTargetsStayInsideTheUsersDisk) {
    writeFile(disk_ + "/F/a.txt", "a");
    writeFile(disk_ + "/F/st*r.txt", "names with * cannot travel");
    ASSERT_EQ(mkfifo((disk_ + "/F/pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(outside_, disk_ + "/F/outdir");
    fs::create_symlink(outside_ + "/secret.txt", disk_ + "/F/outfile");
    fs::create_symlink(disk_ + "/F/a.txt", disk_ + "/F/infile");
    fs::create_directory_symlink(disk_ + "/F", disk_ + "/F/loop");
    writeFile(root_ + "/BOB/Disk/b.txt", "bob");
    // Links the operator or a restored backup left pointing into another user's folder.
    fs::create_symlink(root_ + "/BOB/Disk/b.txt", disk_ + "/F/bobfile");
    fs::create_directory_symlink(root_ + "/BOB/Disk", disk_ + "/bob");

    EXPECT_EQ(names("\\", "F*"), (std::vector<std::string>{"F\\a.txt", "F\\infile"}));
    EXPECT_TRUE(names("\\",
                      "..\\..\\BOB\\Disk\\b.txt*F\\..\\..\\Save*C:\\x*F\\outfile*"
                      "F\\outdir\\secret.txt*F\\pipe*F\\outdir*F\\bobfile*bob\\b.txt*")
                    .empty());
    EXPECT_TRUE(names("\\..\\", "Disk*").empty());
    // A link to a folder whose name merely begins like the Disk folder's.
    fs::create_directories(disk_ + "2");
    writeFile(disk_ + "2/twin.txt", "twin");
    fs::create_directory_symlink(disk_ + "2", disk_ + "/twin");
    EXPECT_TRUE(names("\\", "twin\\twin.txt*").empty());
    EXPECT_FALSE(pathInside(disk_ + "/", "\\F\\outdir\\new.txt"));
    EXPECT_FALSE(pathInside(disk_ + "/", "\\bob\\new.txt"));
    EXPECT_TRUE(pathInside(disk_ + "/", "\\F\\new\\deeper.txt"));
}

TEST_F(TransferFiles, ReceivedFileReplacesItsTargetOnlyWhenCommitted) {
    const std::string target = disk_ + "/a.txt";
    writeFile(target, "old");
    {
        QuotaAccount quota = ledgers_.open(engine_, "ALICE");
        IncomingFile file;
        ASSERT_TRUE(file.open(engine_, target, quota));
        ASSERT_TRUE(file.reserve(12));
        file.write("new contents");
        EXPECT_EQ(readFile(target), "old");
        // Received beside the Disk folder, never in it: no listing, download or usage sees it.
        EXPECT_TRUE(leftovers(disk_).empty());
        EXPECT_EQ(leftovers(staging_).size(), 1u);
        EXPECT_EQ(treeSize(disk_), 3u);
    }  // broken off
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(leftovers(staging_).empty());

    EXPECT_TRUE(receive(target, "new contents"));
    EXPECT_EQ(readFile(target), "new contents");
    EXPECT_TRUE(leftovers(staging_).empty());

    QuotaAccount quota = ledgers_.open(engine_, "ALICE");
    IncomingFile nowhere;
    ASSERT_TRUE(nowhere.open(engine_, disk_ + "/missing/folder/x.txt", quota));
    nowhere.reserve(7);
    nowhere.write("dropped");
    EXPECT_FALSE(nowhere.commit());
    EXPECT_TRUE(leftovers(staging_).empty());
}

TEST_F(TransferFiles, AFileOverItsLimitIsDroppedWhole) {
    const std::string target = disk_ + "/a.txt";
    writeFile(target, "old");
    struct Case {
        std::uint64_t limit;  // the most bytes the file may have: the rest is filled
        std::vector<std::string_view> frames;
        bool stored;
    } cases[] = {
        {10, {"12345", "67890"}, true},   // exactly the limit
        {10, {"12345", "678901"}, false}, // one byte over, in the last frame
        {0, {""}, true},                  // an empty file fits a full quota
        {0, {"x"}, false},
    };
    for (const Case& c : cases) {
        const std::string before = readFile(target);
        std::string sent;
        // The file replaces the target's old bytes, so those count as room.
        writeFile(disk_ + "/filler", std::string(kMiB - c.limit, 'f'));
        QuotaAccount quota = ledgers_.open(engine_, "ALICE");
        IncomingFile file;
        ASSERT_TRUE(file.open(engine_, target, quota));
        EXPECT_EQ(file.replacedSize(), before.size());
        // The frame that passes the limit says so: the engine then ends the conversation.
        bool written = true;
        for (std::string_view frame : c.frames) {
            written = file.reserve(frame.size()) && file.write(frame) && written;
            sent += frame;
        }
        EXPECT_EQ(written, c.stored) << c.limit << " " << sent;
        EXPECT_EQ(file.commit(), c.stored) << c.limit << " " << sent;
        EXPECT_EQ(readFile(target), c.stored ? sent : before);
        EXPECT_TRUE(leftovers(staging_).empty());
    }
}

// Every transfer of an account takes from one sum, Disk and Save alike; a replaced file's
// bytes are room once, not once per file in flight for it; a deletion gives back what it
// removed, including the room an old file gave.
TEST_F(TransferFiles, OneLedgerHoldsEveryTransferOfAnAccount) {
    const std::string save = root_ + "/ALICE/Save/";
    writeFile(disk_ + "/old.bin", std::string(300'000, 'o'));
    writeFile(save + "1.zip", std::string(100'000, 's'));
    {
        QuotaAccount upload = ledgers_.open(engine_, "ALICE");
        QuotaAccount backup = ledgers_.open(engine_, "alice");
        EXPECT_EQ(upload.chargedBytes(), 400'000u);
        QuotaReservation a = upload.reserveFile(disk_ + "/a.bin", 0);
        QuotaReservation b = backup.reserveFile(save + "2.zip", 0);
        EXPECT_TRUE(a.take(400'000));
        EXPECT_FALSE(b.take(kMiB - 800'000 + 1));
        EXPECT_TRUE(b.take(kMiB - 800'000));
        EXPECT_FALSE(a.take(1));
        { QuotaReservation dropped = std::move(b); }
        EXPECT_EQ(backup.chargedBytes(), 800'000u);

        QuotaReservation first = upload.reserveFile(disk_ + "/old.bin", 300'000);
        QuotaReservation second = backup.reserveFile(disk_ + "//./old.bin", 300'000);
        EXPECT_TRUE(first.take(300'000 + kMiB - 800'000));
        EXPECT_FALSE(second.take(1));
        const std::string replacement(300'000 + kMiB - 800'000, 'n');
        EXPECT_TRUE(first.store([&] {
            writeFile(disk_ + "/old.bin", replacement);
            return std::optional<std::uint64_t>(300'000);
        }));
        EXPECT_EQ(upload.chargedBytes(), kMiB);
        EXPECT_FALSE(second.take(1));

        ASSERT_TRUE(ledgers_.deleteCounted(engine_, "ALICE", disk_ + "\\old.bin"));
        EXPECT_EQ(upload.chargedBytes(), 500'000u);  // a.bin in flight, 1.zip
    }
    // Every transfer over: the next one counts afresh.
    writeFile(disk_ + "/sub/x.bin", std::string(200'000, 'x'));
    QuotaAccount again = ledgers_.open(engine_, "ALICE");
    ASSERT_EQ(again.chargedBytes(), 300'000u);
    QuotaReservation over = again.reserveFile(disk_ + "/sub/x.bin", 200'000);
    ASSERT_TRUE(ledgers_.deleteCounted(engine_, "ALICE", engine_.diskFolder("ALICE") + "sub"));
    EXPECT_EQ(again.chargedBytes(), 100'000u);
    EXPECT_FALSE(over.take(kMiB - 100'000 + 1));  // x.bin's bytes are no room any more
    EXPECT_TRUE(over.take(kMiB - 100'000));
}

TEST_F(TransferFiles, StagingIsEmptiedAtStart) {
    writeFile(staging_ + "/upload.part-left", "left by a killed engine");
    fs::create_directories(staging_ + "/odd/sub");
    ASSERT_TRUE(resetStagingFolder(engine_));
    EXPECT_TRUE(fs::is_directory(staging_));
    EXPECT_TRUE(fs::is_empty(staging_));
    // Removed while the engine runs: the next upload makes it again.
    fs::remove_all(staging_);
    EXPECT_TRUE(receive(disk_ + "/b.txt", "b"));
    EXPECT_EQ(readFile(disk_ + "/b.txt"), "b");
}

TEST_F(TransferFiles, AFileBeingSentIsNotReplaced) {
    const std::string target = disk_ + "/a.txt";
    writeFile(target, "being sent");
    {
        OutgoingFile sending;
        ASSERT_TRUE(sending.open(disk_ + "/", target));
        EXPECT_FALSE(receive(target, "upload"));
        EXPECT_EQ(readFile(target), "being sent");
        EXPECT_TRUE(leftovers(disk_).empty());
    }
    EXPECT_TRUE(receive(target, "upload"));
    EXPECT_EQ(readFile(target), "upload");

    fs::create_symlink(outside_ + "/secret.txt", disk_ + "/out");
    writeFile(root_ + "/BOB/Disk/b.txt", "bob");
    fs::create_symlink(root_ + "/BOB/Disk/b.txt", disk_ + "/bob");
    for (const char* link : {"/out", "/bob"}) {
        OutgoingFile refused;
        EXPECT_FALSE(refused.open(disk_ + "/", disk_ + link)) << link;
        EXPECT_TRUE(refused.chunks().nextFrame().empty());
    }
}

}  // namespace
}  // namespace ravizo::engine
