#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using ravizo::testing::readFile;
using ravizo::testing::TempDir;
using ravizo::testing::writeFile;
using namespace std::chrono_literals;

// Copies the launcher into `folder` and runs it from "/" with `args`; returns its exit
// code, or nullopt when it did not end normally within 10 s (then it is killed).
std::optional<int> runLauncher(const fs::path& folder, std::vector<std::string> args = {}) {
    fs::create_directories(folder);
    const fs::path exe = folder / "ClientLauncher";
    fs::copy_file(LAUNCHER_BINARY, exe, fs::copy_options::overwrite_existing);
    args.insert(args.begin(), exe.string());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const fs::path before = fs::current_path();
    fs::current_path("/");  // the launcher must not depend on where it is started from
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv.data(), environ);
    fs::current_path(before);
    if (rc != 0) return std::nullopt;
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return std::nullopt;
}

// The stand-in's report lines, once it has written them (at most 10 s).
std::vector<std::string> waitForReport(const fs::path& folder) {
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         std::chrono::steady_clock::now() < deadline; std::this_thread::sleep_for(10ms)) {
        if (!fs::exists(folder / "started.txt")) continue;
        std::vector<std::string> lines;
        std::string text = readFile(folder / "started.txt");
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(text.substr(start, end - start));
        return lines;
    }
    return {};
}

TEST(ClientLauncher, StartsDiskDllBesideItselfInAFolderWithSpacesAndEnds) {
    TempDir dir;
    const fs::path folder = fs::path(dir.path()) / "café disk" / "Client Folder";
    fs::create_directories(folder);
    fs::copy_file(STANDIN_BINARY, folder / "Disk.dll");
    // The client stays up far longer than the launcher may wait.
    setenv("STANDIN_HOLD_MS", "30000", 1);
    const std::optional<int> exit = runLauncher(folder, {"MENUSHOW", "ignored argument"});
    unsetenv("STANDIN_HOLD_MS");
    EXPECT_EQ(exit, 0);

    const std::vector<std::string> report = waitForReport(folder);
    ASSERT_EQ(report.size(), 3u) << "Disk.dll was not started";
    EXPECT_EQ(report[1], "0");  // no arguments: the launcher's own are not passed on
    EXPECT_EQ(report[2], (folder / "Disk.dll").string());
    const pid_t client = std::stoi(report[0]);
    EXPECT_EQ(kill(client, 0), 0) << "the client must outlive the launcher";
    kill(client, SIGKILL);
}

TEST(ClientLauncher, EndsWithZeroWhenTheClientCannotStart) {
    TempDir dir;
    struct Case {
        const char* what;
        void (*prepare)(const fs::path& folder);
    } cases[] = {
        {"no Disk.dll", [](const fs::path&) {}},
        {"Disk.dll not executable", [](const fs::path& f) { writeFile(f / "Disk.dll", "text"); }},
        {"Disk.dll is a folder", [](const fs::path& f) { fs::create_directories(f / "Disk.dll"); }},
    };
    int n = 0;
    for (const Case& c : cases) {
        const fs::path folder = fs::path(dir.path()) / ("case " + std::to_string(n++));
        fs::create_directories(folder);
        c.prepare(folder);
        EXPECT_EQ(runLauncher(folder), 0) << c.what;
    }
}

}  // namespace
