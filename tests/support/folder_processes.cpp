#include "support/folder_processes.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace ravizo::testing {

FolderProcessTable::FolderProcessTable(const std::string& folder)
    : prefix_(std::filesystem::canonical(folder).string() + "/") {
    // Detached programs are re-parented to us instead of to an init that may never reap.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
}

FolderProcessTable::~FolderProcessTable() { endAll(); }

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
