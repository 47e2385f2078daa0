// Linux process table over /proc. Names come from the /proc/<pid>/exe link so they are
// not cut to the kernel's 15-character short name; when the link cannot be read (another
// user's process) the short name stands in.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "common/file_io.h"
#include "common/paths.h"
#include "common/process.h"

namespace ravizo {

namespace {

constexpr std::string_view kDeletedSuffix = " (deleted)";

std::optional<std::int64_t> parsePid(const char* name) {
    std::int64_t pid = 0;
    if (*name == '\0') return std::nullopt;
    for (const char* c = name; *c; ++c) {
        if (*c < '0' || *c > '9' || pid > INT_MAX / 10) return std::nullopt;
        pid = pid * 10 + (*c - '0');
    }
    return pid;
}

// Reads "pid (short name) S ..." from /proc/<pid>/stat. The short name may itself hold
// ") ", so the state letter is found after the last ")".
bool readStat(const std::string& dir, char* state, std::string* shortName) {
    auto stat = readWholeFile(dir + "/stat");
    if (!stat) return false;
    std::size_t open = stat->find('(');
    std::size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 2 >= stat->size())
        return false;
    *shortName = stat->substr(open + 1, close - open - 1);
    *state = (*stat)[close + 2];
    return true;
}

std::optional<std::string> readLink(const std::string& path, int* error) {
    std::string target(PATH_MAX, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n < 0) {
        *error = errno;
        return std::nullopt;
    }
    target.resize(static_cast<std::size_t>(n));
    // A program whose file was replaced after it started still runs under that name.
    if (target.ends_with(kDeletedSuffix)) target.resize(target.size() - kDeletedSuffix.size());
    return target;
}

std::string baseName(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string folderOf(std::string_view path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

void closeQuietly(int fd) {
    while (close(fd) != 0 && errno == EINTR) {
    }
}

// After the start: EOF on the pipe means exec replaced the child (the pipe is
// close-on-exec); an errno value means exec failed.
bool waitForExec(int readFd, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{readFd, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return true;  // still starting when the wait ends: the caller re-checks
        int error = 0;
        ssize_t n;
        while ((n = read(readFd, &error, sizeof error)) < 0 && errno == EINTR) {
        }
        return n == 0;
    }
}

class LinuxProcessTable final : public ProcessTable {
public:
    std::vector<ProcessEntry> list() const override {
        std::vector<ProcessEntry> out;
        DIR* proc = opendir("/proc");
        if (!proc) return out;
        while (dirent* e = readdir(proc)) {
            auto pid = parsePid(e->d_name);
            if (!pid) continue;
            const std::string dir = std::string("/proc/") + e->d_name;
            char state = 0;
            std::string shortName;
            if (!readStat(dir, &state, &shortName) || state == 'Z' || state == 'X') continue;
            int error = 0;
            auto exe = readLink(dir + "/exe", &error);
            ProcessEntry entry{*pid, {}, {}};
            if (exe) {
                entry.path = *exe;
                entry.name = baseName(*exe);
            } else if (error == EACCES || error == EPERM) {
                entry.name = shortName;
            } else {
                continue;  // kernel thread, or gone meanwhile
            }
            out.push_back(std::move(entry));
        }
        closedir(proc);
        std::sort(out.begin(), out.end(),
                  [](const ProcessEntry& a, const ProcessEntry& b) { return a.id < b.id; });
        return out;
    }

    bool startDetached(const std::string& executable, int readyTimeoutMs) override {
        // Everything the children use is made before fork: after it only async-signal-safe
        // calls are allowed, the caller may have other threads.
        std::string exe = executable;
        const std::string folder = folderOf(executable);
        char* argv[] = {exe.data(), nullptr};
        int status[2];
        if (pipe2(status, O_CLOEXEC) != 0) return false;

        // Started through an intermediate process that ends at once, so the program is
        // adopted by the system and never lingers as our unreaped child.
        pid_t middle = fork();
        if (middle < 0) {
            closeQuietly(status[0]);
            closeQuietly(status[1]);
            return false;
        }
        if (middle == 0) {
            close(status[0]);
            setsid();  // no terminal signals from the caller's session
            pid_t child = fork();
            if (child != 0) _exit(child < 0 ? 1 : 0);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);  // inherit no descriptor of ours
            if (chdir(folder.c_str()) != 0) {
                // the program finds its files beside its executable anyway
            }
            execv(exe.c_str(), argv);
            int error = errno;
            ssize_t ignored = write(status[1], &error, sizeof error);
            (void)ignored;
            _exit(127);
        }
        closeQuietly(status[1]);
        int middleStatus = 0;
        while (waitpid(middle, &middleStatus, 0) < 0 && errno == EINTR) {
        }
        bool started = WIFEXITED(middleStatus) && WEXITSTATUS(middleStatus) == 0 &&
                       waitForExec(status[0], readyTimeoutMs);
        closeQuietly(status[0]);
        return started;
    }

    bool terminate(std::int64_t id) override {
        if (id <= 0 || id > INT_MAX) return false;
        return kill(static_cast<pid_t>(id), SIGTERM) == 0;
    }
};

}  // namespace

std::string executableFolder() {
    int error = 0;
    const std::optional<std::string> exe = readLink("/proc/self/exe", &error);
    if (!exe) return ".\\";
    return withTrailingSeparator(folderOf(*exe));
}

ProcessTable& systemProcessTable() {
    static LinuxProcessTable table;
    return table;
}

}  // namespace ravizo
