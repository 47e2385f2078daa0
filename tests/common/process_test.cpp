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

std::string placeIdleProgram(const std::string& path) {
    fs::create_directories(fs::path(path).parent_path());
    fs::copy_file(IDLE_PROGRAM, path);
    return fs::canonical(path).string();
}

TEST(ProcessTable, StartsDetachedInItsFolderAndListsTheFullName) {
    TempDir dir;
    // Longer than the kernel's 15-character short name, with blanks: no shell splits it.
    const std::string exe = placeIdleProgram(dir / "with space/Engine Of Many Letters");
    FolderProcessTable table(dir.path());

    ASSERT_TRUE(table.startDetached(exe, 1000));
    ASSERT_TRUE(table.waitForCount(1));
    const ProcessEntry running = table.list().front();
    EXPECT_EQ(running.name, "Engine Of Many Letters");
    EXPECT_EQ(running.path, exe);
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(running.id) + "/cwd"),
              fs::path(exe).parent_path());

    auto found = findProcess(table, "ENGINE of many LETTERS");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, running.id);
    EXPECT_FALSE(findProcess(table, "Engine Of Many"));

    ASSERT_TRUE(table.terminate(running.id));
    EXPECT_TRUE(table.waitForCount(0)) << "an ended program is no longer listed";
}

TEST(ProcessTable, KeepsTheNameOfAProgramWhoseFileWasReplaced) {
    TempDir dir;
    const std::string exe = placeIdleProgram(dir / "Corvane");
    FolderProcessTable table(dir.path());
    ASSERT_TRUE(table.startDetached(exe, 1000));
    ASSERT_TRUE(table.waitForCount(1));

    fs::remove(exe);  // as a rebuild or an update does under a running program
    auto entries = table.list();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Corvane");
    EXPECT_EQ(entries[0].path, exe);
}

TEST(ProcessTable, RefusesWhatCannotRun) {
    TempDir dir;
    testing::writeFile(dir / "plain file", "not a program");
    fs::create_directories(dir / "folder");
    FolderProcessTable table(dir.path());
    for (const std::string& path : {dir / "missing", dir / "plain file", dir / "folder"})
        EXPECT_FALSE(table.startDetached(path, 1000)) << path;
    EXPECT_TRUE(table.waitForCount(0));
}

TEST(ProcessTable, TerminatesNothingThatDoesNotExist) {
    EXPECT_FALSE(systemProcessTable().terminate(0));
    EXPECT_FALSE(systemProcessTable().terminate(-1));
    EXPECT_FALSE(systemProcessTable().terminate(std::int64_t{1} << 40));
}

}  // namespace
}  // namespace ravizo
