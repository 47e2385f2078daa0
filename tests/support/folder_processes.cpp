#include "support/folder_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

namespace ravizo::testing {

namespace {

// Kills every process whose executable lies below `prefix`. Runs in a child forked from a
// test process that may have threads, so it keeps to system calls.
void killProcessesBelow(const char* prefix) {
    const std::size_t prefixLength = std::strlen(prefix);
    const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (proc < 0) return;
    alignas(8) char entries[8192];
    for (;;) {
        const long n = syscall(SYS_getdents64, proc, entries, sizeof entries);
        if (n <= 0) break;
        for (long at = 0; at < n;) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            at += entry->d_reclen;
            pid_t pid = 0;
            const char* c = entry->d_name;
            for (; *c >= '0' && *c <= '9'; ++c) pid = pid * 10 + (*c - '0');
            if (*c != '\0' || pid <= 0) continue;
            char link[64] = "/proc/";
            std::size_t length = 6;
            for (const char* d = entry->d_name; *d; ++d) link[length++] = *d;
            std::memcpy(link + length, "/exe", 5);
            char target[4096];
            const ssize_t size = readlink(link, target, sizeof target);
            if (size >= static_cast<ssize_t>(prefixLength) &&
                std::memcmp(target, prefix, prefixLength) == 0)
                kill(pid, SIGKILL);
        }
    }
    ::close(proc);
}

}  // namespace

FolderProcessTable::FolderProcessTable(const std::string& folder)
    : prefix_(std::filesystem::canonical(folder).string() + "/") {
    // Detached programs are re-parented to us instead of to an init that may never reap.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    // A watcher ends the folder's programs should the test process die without running
    // the destructor (a crash, a time-out's SIGKILL): it waits on a pipe whose only write
    // end, closed on exec, is ours. The destructor itself kills the idle watcher.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    watcher_ = fork();
    if (watcher_ == 0) {
        ::close(fds[1]);
        char byte;
        while (::read(fds[0], &byte, 1) < 0 && errno == EINTR) {
        }
        killProcessesBelow(prefix_.c_str());
        _exit(0);
    }
    ::close(fds[0]);
    if (watcher_ < 0) {
        ::close(fds[1]);
        return;
    }
    watcherPipe_ = fds[1];
}

FolderProcessTable::~FolderProcessTable() {
    endAll();
    if (watcher_ > 0) {
        kill(watcher_, SIGKILL);
        waitpid(watcher_, nullptr, 0);
    }
    if (watcherPipe_ >= 0) ::close(watcherPipe_);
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
