#include "support/folder_processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ravizo::testing {

namespace {

// Waits for the end of its standard input, then kills every process whose executable lies
// below the folder given as $1.
constexpr const char* kWatcherScript =
    "read -r _; "
    "for p in /proc/[0-9]*; do "
    "exe=$(readlink \"$p/exe\" 2>/dev/null) || continue; "
    "case \"$exe\" in \"$1\"*) kill -9 \"${p#/proc/}\" 2>/dev/null;; esac; "
    "done";

}  // namespace

FolderProcessTable::FolderProcessTable(const std::string& folder)
    : prefix_(std::filesystem::canonical(folder).string() + "/") {
    // Detached programs are re-parented to us instead of to an init that may never reap.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A watcher ends the folder's programs when this object ends or the test process dies
    // (a crash, a time-out's SIGKILL), when no destructor runs: it holds the read end of a
    // pipe whose only write end, closed on exec, is ours.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const char* argv[] = {"/bin/sh", "-c", kWatcherScript, "watcher", prefix_.c_str(), nullptr};
    watcher_ = fork();
    if (watcher_ == 0) {
        dup2(fds[0], STDIN_FILENO);
        execv("/bin/sh", const_cast<char**>(argv));
        _exit(127);
    }
    close(fds[0]);
    if (watcher_ < 0) {
        close(fds[1]);
        return;
    }
    watcherPipe_ = fds[1];
}

FolderProcessTable::~FolderProcessTable() {
    endAll();
    if (watcherPipe_ >= 0) close(watcherPipe_);
    if (watcher_ > 0) waitpid(watcher_, nullptr, 0);
}

std::vector<ProcessEntry> FolderProcessTable::list() const {
    std::vector<ProcessEntry> mine;
    for (ProcessEntry& e : systemProcessTable().list())
        if (e.path.starts_with(prefix_)) mine.push_back(std::move(e));
    return mine;
}

bool FolderProcessTable::startDetached(const std::string& executable, int readyTimeoutMs) {
    return systemProcessTable().startDetached(executable, readyTimeoutMs);
}

bool FolderProcessTable::terminate(std::int64_t id) {
    for (const ProcessEntry& e : list())
        if (e.id == id) return systemProcessTable().terminate(id);
    return false;
}

bool FolderProcessTable::waitForCount(std::size_t count, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        reapEnded();
        if (list().size() == count) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void FolderProcessTable::endAll() {
    for (const ProcessEntry& e : list()) kill(static_cast<pid_t>(e.id), SIGKILL);
    waitForCount(0);
    reapEnded();
}

void reapEnded() {
    while (waitpid(-1, nullptr, WNOHANG) > 0) {
    }
}

}  // namespace ravizo::testing
