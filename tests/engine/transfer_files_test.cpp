#include "engine/transfer_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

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
        fs::create_directories(disk_);
        fs::create_directories(outside_);
        writeFile(outside_ + "/secret.txt", "secret");
    }

    std::vector<std::string> names(std::string_view shown, std::string_view selection) {
        std::vector<std::string> out;
        const auto items = buildSendList(engine_, disk_ + "/", shown, selection);
        EXPECT_TRUE(items);
        for (const SendItem& item : items.value_or(std::vector<SendItem>{})) {
            out.push_back(item.name);
            EXPECT_EQ(item.path, disk_ + "/" + std::string(shown) + item.name);
        }
        return out;
    }

    // A whole file received for `target`: true when it was put in place.
    bool receive(const std::string& target, std::string_view bytes) {
        IncomingFile file;
        EXPECT_TRUE(file.open(target));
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
    Engine engine_;
};

TEST_F(TransferFiles, SendListTakesFilesOfAFolderBeforeItsSubfolders) {
    for (const char* f :
         {"F/z.txt", "F/a.txt", "F/S/b.txt", "F/S/T/c.txt", "F/R/d.txt", "x.txt", "G/H/only.txt"})
        writeFile(disk_ + "/" + f, f);
    fs::create_directories(disk_ + "/E/Sub");
    EXPECT_EQ(names("\\", "F*x.txt*missing.txt*E*"),
              (std::vector<std::string>{"F\\a.txt", "F\\z.txt", "F\\R\\d.txt", "F\\S\\b.txt",
                                        "F\\S\\T\\c.txt", "x.txt", "missing.txt"}));
    // Relative to the folder shown; empty elements and an empty folder give nothing.
    EXPECT_EQ(names("\\G\\", "H**"), (std::vector<std::string>{"H\\only.txt"}));
    EXPECT_TRUE(names("\\", "E*").empty());
}

TEST_F(TransferFiles, SendListStaysInsideTheUsersDiskAndTheStorageRoot) {
    writeFile(disk_ + "/F/a.txt", "a");
    writeFile(disk_ + "/F/st*r.txt", "names with * cannot travel");
    ASSERT_EQ(mkfifo((disk_ + "/F/pipe").c_str(), 0600), 0);
    fs::create_directory_symlink(outside_, disk_ + "/F/outdir");
    fs::create_symlink(outside_ + "/secret.txt", disk_ + "/F/outfile");
    fs::create_symlink(disk_ + "/F/a.txt", disk_ + "/F/infile");
    fs::create_directory_symlink(disk_ + "/F", disk_ + "/F/loop");
    writeFile(root_ + "/BOB/Disk/b.txt", "bob");

    EXPECT_EQ(names("\\", "F*"), (std::vector<std::string>{"F\\a.txt", "F\\infile"}));
    EXPECT_TRUE(names("\\",
                      "..\\..\\BOB\\Disk\\b.txt*F\\..\\..\\Save*C:\\x*F\\outfile*"
                      "F\\outdir\\secret.txt*F\\pipe*F\\outdir*")
                    .empty());
    EXPECT_TRUE(names("\\..\\", "Disk*").empty());
    // A link to a folder whose name merely begins like the storage root's.
    fs::create_directories(root_ + "2");
    writeFile(root_ + "2/twin.txt", "twin");
    fs::create_directory_symlink(root_ + "2", disk_ + "/twin");
    EXPECT_TRUE(names("\\", "twin\\twin.txt*").empty());
    EXPECT_FALSE(pathInside(engine_, disk_ + "/", "\\F\\outdir\\new.txt"));
    EXPECT_TRUE(pathInside(engine_, disk_ + "/", "\\F\\new\\deeper.txt"));
}

TEST_F(TransferFiles, ReceivedFileReplacesItsTargetOnlyWhenCommitted) {
    const std::string target = disk_ + "/a.txt";
    writeFile(target, "old");
    {
        IncomingFile file;
        ASSERT_TRUE(file.open(target));
        file.write("new contents");
        EXPECT_EQ(readFile(target), "old");
        EXPECT_EQ(leftovers(disk_).size(), 1u);
    }  // broken off
    EXPECT_EQ(readFile(target), "old");
    EXPECT_TRUE(leftovers(disk_).empty());

    EXPECT_TRUE(receive(target, "new contents"));
    EXPECT_EQ(readFile(target), "new contents");
    EXPECT_TRUE(leftovers(disk_).empty());

    IncomingFile nowhere;
    EXPECT_FALSE(nowhere.open(disk_ + "/missing/folder/x.txt"));
    nowhere.write("dropped");
    EXPECT_FALSE(nowhere.commit());
}

TEST_F(TransferFiles, AFileBeingSentIsNotReplaced) {
    const std::string target = disk_ + "/a.txt";
    writeFile(target, "being sent");
    {
        OutgoingFile sending;
        ASSERT_TRUE(sending.open(engine_, target));
        EXPECT_FALSE(receive(target, "upload"));
        EXPECT_EQ(readFile(target), "being sent");
        EXPECT_TRUE(leftovers(disk_).empty());
    }
    EXPECT_TRUE(receive(target, "upload"));
    EXPECT_EQ(readFile(target), "upload");

    fs::create_symlink(outside_ + "/secret.txt", disk_ + "/out");
    OutgoingFile refused;
    EXPECT_FALSE(refused.open(engine_, disk_ + "/out"));
    EXPECT_TRUE(refused.chunks().nextFrame().empty());
}

}  // namespace
}  // namespace ravizo::engine
