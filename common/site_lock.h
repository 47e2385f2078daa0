// Whether this site's engine runs: the engine holds an exclusive flock on a file beside its
// settings file (the settings file's name + ".lock") for its whole life, and anyone who asks
// tries the lock. The kernel drops it when the engine ends however it ends, so a crashed
// engine never looks alive, and an engine of another site (another settings file) or in
// another namespace is never taken for this one.
#pragma once

#include <cstdint>
#include <string>

namespace ravizo {

// The lock file of the settings file `nativeSettingsPath`: beside it, in its folder with
// links resolved, so every path to the same settings file names the same lock.
std::string siteLockPath(const std::string& nativeSettingsPath);

// The engine's hold on its site; released when destroyed (or when the process ends).
class SiteLock {
public:
    SiteLock() = default;
    ~SiteLock();
    SiteLock(SiteLock&& other) noexcept;
    SiteLock& operator=(SiteLock&& other) noexcept;
    SiteLock(const SiteLock&) = delete;
    SiteLock& operator=(const SiteLock&) = delete;

    enum class Result { taken, heldByAnother, failed };
    // Creates the lock file when needed (mode 0660 before the umask) and takes it. A lock
    // held for a moment only (a tool asking siteEngineState) is waited out, up to a second;
    // one held longer is another engine's. On `failed`, `error` says why.
    Result take(const std::string& nativeSettingsPath, std::string* error);
    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

enum class SiteEngine { stopped, running, unknown };

// Whether an engine holds the lock of `nativeSettingsPath` now. Creates nothing: no lock
// file means no engine has it. `unknown` (with `error`) when the file cannot be opened.
SiteEngine siteEngineState(const std::string& nativeSettingsPath, std::string* error);

// Whether process `pid` holds the lock of `nativeSettingsPath` itself (an open lock file
// with its exclusive flock, as /proc/<pid>/fd and fdinfo show it), so a process can be
// told to be this site's engine before it is ended. False when that cannot be read.
bool holdsSiteLock(std::int64_t pid, const std::string& nativeSettingsPath);

}  // namespace ravizo
