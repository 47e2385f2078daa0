// The Linux process table against real programs: a stand-in started under chosen names in
// a scratch folder, seen only through a view narrowed to that folder.
#include "common/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/folder_processes.h"
#include "support/temp_dir.h"

namespace ravizo {
namespace {

namespace fs = std::filesystem;
using testing::FolderProcessTable;
using testing::TempDir;

class ProcessTableTest : public ::testing::Test {
protected:
    // Copies the stand-in program to `relativePath` in the scratch folder, starts it and
    // waits until it is listed; returns its canonical path.
    std::string startIdleProgram(const std::string& relativePath) {
        const std::string path = dir_ / relativePath;
        fs::create_directories(fs::path(path).parent_path());
        fs::copy_file(IDLE_PROGRAM, path);
        EXPECT_TRUE(table_.startDetached(path, 1000));
        EXPECT_TRUE(table_.waitForCount(1));
        return fs::canonical(path).string();
    }

    TempDir dir_;
    FolderProcessTable table_{dir_.path()};
};

TEST_F(ProcessTableTest, StartsDetachedInItsFolderAndListsTheFullName) {
    // Longer than the kernel's 15-character short name, with blanks: no shell splits it.
    const std::string exe = startIdleProgram("with space/Engine Of Many Letters");
    ASSERT_EQ(table_.list().size(), 1u);
    const ProcessEntry running = table_.list().front();
    EXPECT_EQ(running.name, "Engine Of Many Letters");
    EXPECT_EQ(running.path, exe);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(running.id) + "/cwd"),
              fs::path(exe).parent_path());

    auto found = findProcess(table_, "ENGINE of many LETTERS");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, running.id);
    EXPECT_FALSE(findProcess(table_, "Engine Of Many"));

    ASSERT_TRUE(table_.terminate(running.id));
    EXPECT_TRUE(table_.waitForCount(0)) << "an ended program is no longer listed";
}

TEST_F(ProcessTableTest, KeepsTheNameOfAProgramWhoseFileWasReplaced) {
    const std::string exe = startIdleProgram("Corvane");
    fs::remove(exe);  // as a rebuild or an update does under a running program
    auto entries = table_.list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Corvane");
    EXPECT_EQ(entries[0].path, exe);
}

TEST_F(ProcessTableTest, RefusesWhatCannotRun) {
    testing::writeFile(dir_ / "plain file", "not a program");
    fs::create_directories(dir_ / "folder");
    for (const std::string& path : {dir_ / "missing", dir_ / "plain file", dir_ / "folder"})
        EXPECT_FALSE(table_.startDetached(path, 1000)) << path;
    EXPECT_TRUE(table_.waitForCount(0));
}

TEST(ProcessTable, TerminatesNothingThatDoesNotExist) {
    EXPECT_FALSE(systemProcessTable().terminate(0));
    EXPECT_FALSE(systemProcessTable().terminate(-1));
    EXPECT_FALSE(systemProcessTable().terminate(std::int64_t{1} << 40));
}

}  // namespace
}  // namespace ravizo
