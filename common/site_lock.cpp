/*
 * Implements the site lock: a lock file found from the settings file's folder, an engine's
 * exclusive flock on it, and two ways to ask about it from outside. take opens or creates the file
 * and keeps the exclusive lock through a descriptor that the SiteLock owns until it is destroyed
 * or moved over. siteEngineState probes with a brief shared lock, and holdsSiteLock reads /proc to
 * see whether one given process holds the exclusive lock itself. All three find the file through
 * siteLockPath, so they meet on the same path.
 */
#include "common/site_lock.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/file_io.h"

namespace ravizo {

namespace {

std::string reason(int error) { return std::strerror(error); }

// An fdinfo "lock:" line of an exclusive flock held through that descriptor; a waiter's
// line carries "->".
bool holdsExclusiveFlock(const std::string& fdinfo) {
    // Walks the text line by line; a last line without a newline is still checked.
    std::string_view rest = fdinfo;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // A line counts only if it names a flock and a write (exclusive) lock, and has no "->"
        // waiter mark.
        if (line.starts_with("lock:") && line.find(" FLOCK ") != std::string_view::npos &&
            line.find(" WRITE ") != std::string_view::npos &&
            line.find("->") == std::string_view::npos)
            return true;
    }
    return false;
}

}  // namespace

std::string siteLockPath(const std::string& nativeSettingsPath) {
    const std::size_t slash = nativeSettingsPath.rfind('/');
    // Only the folder is resolved; the file name is kept as written. With no slash the folder is
    // ".", which resolves to the working directory.
    const std::string folder =
        slash == std::string::npos ? "." : nativeSettingsPath.substr(0, slash + 1);
    const std::string name =
        slash == std::string::npos ? nativeSettingsPath : nativeSettingsPath.substr(slash + 1);
    char resolved[PATH_MAX];
    if (::realpath(folder.c_str(), resolved) == nullptr)
        return folder + (folder.ends_with('/') ? "" : "/") + name + ".lock";
    std::string out = resolved;
    if (!out.ends_with('/')) out += '/';
    return out + name + ".lock";
}

SiteLock::~SiteLock() {
    if (fd_ >= 0) ::close(fd_);
}

SiteLock::SiteLock(SiteLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

SiteLock& SiteLock::operator=(SiteLock&& other) noexcept {
    if (this != &other) {
        // Releases this object's own lock before taking over the other's descriptor; the
        // moved-from object is left not held.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

SiteLock::Result SiteLock::take(const std::string& nativeSettingsPath, std::string* error) {
    const std::string path = siteLockPath(nativeSettingsPath);
    // O_NOFOLLOW makes the open fail when the lock path is itself a symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0660);
    if (fd < 0) {
        if (error) *error = "cannot open " + path + ": " + reason(errno);
        return Result::failed;
    }
    // Each retry, including one after EINTR, advances attempt. So at most 20 waits of 50 ms, about
    // one second, pass before a held lock is taken as another engine's.
    for (int attempt = 0; ::flock(fd, LOCK_EX | LOCK_NB) != 0; ++attempt) {
        if (errno == EINTR) continue;
        // A probe's shared lock lasts microseconds; an engine's lasts its life.
        if (errno == EWOULDBLOCK && attempt < 20) {
            ::usleep(50 * 1000);
            continue;
        }
        const int failure = errno;
        ::close(fd);
        // A lock still held after the waits is not an error, so `error` is left untouched.
        if (failure == EWOULDBLOCK) return Result::heldByAnother;
        if (error) *error = "cannot lock " + path + ": " + reason(failure);
        return Result::failed;
    }
    // A second successful take replaces, and so releases, any lock this object already held.
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    return Result::taken;
}

SiteEngine siteEngineState(const std::string& nativeSettingsPath, std::string* error) {
    const std::string path = siteLockPath(nativeSettingsPath);
    // Opened read-only and without O_CREAT, so asking never creates the file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return SiteEngine::stopped;
        if (error) *error = "cannot open " + path + ": " + reason(errno);
        return SiteEngine::unknown;
    }
    SiteEngine state = SiteEngine::stopped;
    // Shared: two tools asking at once do not see each other as an engine.
    while (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) {
            state = SiteEngine::running;
        } else {
            if (error) *error = "cannot lock " + path + ": " + reason(errno);
            state = SiteEngine::unknown;
        }
        break;
    }
    ::close(fd);  // releases the shared lock at once
    return state;
}

bool holdsSiteLock(std::int64_t pid, const std::string& nativeSettingsPath) {
    // Process ids outside 1..INT_MAX are refused at once.
    if (pid <= 0 || pid > INT_MAX) return false;
    const std::string lock = siteLockPath(nativeSettingsPath);
    const std::string process = "/proc/" + std::to_string(pid);
    DIR* fds = ::opendir((process + "/fd").c_str());
    if (fds == nullptr) return false;
    bool held = false;
    while (!held) {
        const dirent* entry = ::readdir(fds);
        if (entry == nullptr) break;
        if (entry->d_name[0] == '.') continue;
        char target[PATH_MAX];
        const std::string link = process + "/fd/" + entry->d_name;
        // readlink does not terminate the buffer, so exactly `size` bytes are compared with the
        // lock path.
        const ssize_t size = ::readlink(link.c_str(), target, sizeof target);
        // A lock file deleted meanwhile reads "... (deleted)" and is no site's lock.
        if (size <= 0 || std::string_view(target, static_cast<std::size_t>(size)) != lock)
            continue;
        const auto info = readWholeFile(process + "/fdinfo/" + entry->d_name);
        // The scan goes on through the other descriptors until one shows the exclusive flock or
        // the list ends. An unreadable fdinfo counts as not held.
        held = info && holdsExclusiveFlock(*info);
    }
    ::closedir(fds);
    return held;
}

}  // namespace ravizo
