// The Linux process table against real programs: a stand-in started under chosen names in
// a scratch folder, seen only through a view narrowed to that folder.
#include "common/process.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iterator>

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

// Run where a regressed guard can do no harm: kill(0) and kill(-1) reach the whole process
// group and every process the caller may signal. In a PID namespace of its own the caller
// is process 1, alone with one bystander in its own group, so a stray signal ends only the
// bystander, and that is what the test looks for.
TEST(ProcessTable, TerminatesNothingThatDoesNotExist) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (unshare(CLONE_NEWPID) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) _exit(77);
        const pid_t first = fork();  // process 1 of the new namespace
        if (first < 0) _exit(78);
        if (first > 0) {
            int status = 0;
            waitpid(first, &status, 0);
            _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 79);
        }
        setpgid(0, 0);
        const pid_t bystander = fork();
        if (bystander == 0) {
            for (;;) pause();
        }
        int refusedEach = 0;
        const std::int64_t ids[] = {0, -1, std::int64_t{1} << 40, std::int64_t{1} << 32};
        for (std::size_t i = 0; i < std::size(ids); ++i)
            if (!systemProcessTable().terminate(ids[i])) refusedEach |= 1 << i;
        // A fatal signal seals the bystander's fate when it is sent, so it dies of SIGKILL
        // here only if nothing reached it before.
        kill(bystander, SIGKILL);
        int status = 0;
        waitpid(bystander, &status, 0);
        const bool untouched = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        _exit(refusedEach == 0b1111 && untouched ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no PID namespace can be made here";
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "an id that names no single process was signalled or reported as ended";
}

}  // namespace
}  // namespace ravizo
