/*
 * Checks that TempDir puts this process's pid in its folder name, and that removeAbandonedScratch
 * deletes only the one folder that meets every rule: the prefix at the start, the pid of an ended
 * process followed by "-", a real folder, and at least an hour old.
 */
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

// A pid that was just ours and has ended.
pid_t endedPid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // The parent reaps the child before returning, so the pid names no live process when the sweep
    // calls kill() on it.
    waitpid(child, nullptr, 0);
    return child;
}

TEST(TempDir, CarriesItsOwnersPidAndAnEndedOwnersFolderIsSweptAlone) {
    TempDir base;
    EXPECT_TRUE(fs::path(base.path()).filename().string().starts_with(scratchPrefix()));
    const std::string dead = std::string(kScratchPrefix) + std::to_string(endedPid());
    const std::vector<std::string> kept = {
        scratchPrefix() + "abc123",               // this process is alive
        dead + "x-abc123",                        // no "-" after the pid
        std::string(kScratchPrefix) + "abc123",   // no pid
        "ravizo-abc123",                          // another prefix
        "other-" + dead + "-abc123",              // not at the start
        dead + "-recent",                         // less than an hour old
    };
    // Each kept folder gets contents too, so it doesn't survive just by being empty.
    for (const std::string& name : kept) fs::create_directories(base / name + "/inside");
    fs::create_directories(base / dead + "-abc123/inside");
    // Backdated two hours, so only its ended pid decides its fate, and remove_all must take its
    // inside folder with it.
    fs::last_write_time(base / dead + "-abc123",
                        fs::file_time_type::clock::now() - std::chrono::hours(2));
    // A plain file and a link to a folder carry the ended pid and "-" as well; lstat sees neither
    // as a folder, so both stay.
    writeFile(base / dead + "-file", "a file, not a folder");
    fs::create_directories(base / "target");
    fs::create_directory_symlink(base / "target", base / dead + "-link");

    removeAbandonedScratch(base.path(), kScratchPrefix);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(base.path()))
        left.push_back(entry.path().filename().string());
    std::vector<std::string> want = kept;
    want.insert(want.end(), {dead + "-file", "target", dead + "-link"});
    std::sort(left.begin(), left.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(left, want);
    // The link's target survives, so the sweep did not follow the link.
    EXPECT_TRUE(fs::exists(base / "target"));
}

}  // namespace
}  // namespace ravizo::testing
