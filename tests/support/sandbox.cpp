// Linked into every test program (tests/CMakeLists.txt). Before main():
// - the program moves into a network namespace of its own with only loopback up, so an
//   engine under test answers this program alone, and a demo, a second test run or a
//   leftover engine on UDP 11436 / TCP 11437 can never answer for it. Programs the test
//   starts inherit the namespace; a test program started by another one stays beside it.
// - HOME and the XDG folders point at a scratch folder, so nothing a test runs (Qt's
//   settings of a file dialog, say) writes into the real home.
#include "support/sandbox.h"
#include "support/temp_dir.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace ravizo::testing {

namespace {

constexpr const char* kMarker = "RAVIZO_TEST_NETNS";

std::string currentNetwork() {
    char link[64] = {};
    const ssize_t n = readlink("/proc/self/ns/net", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

bool writeProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

bool bringLoopbackUp() {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return ok;
}

// Without root a user namespace that maps only our own ids grants the right to make a
// network namespace; its capabilities are dropped afterwards so file permissions still
// hold for the test as for any user.
bool unshareAsUser(std::string& why) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
        why += std::string("; unshare(CLONE_NEWUSER|CLONE_NEWNET): ") + std::strerror(errno);
        return false;
    }
    if (!writeProcFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !writeProcFile("/proc/self/setgroups", "deny") ||
        !writeProcFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1")) {
        why += "; could not map the user's own ids";
        return false;
    }
    return true;
}

void dropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    syscall(SYS_capset, &header, data);
}

}  // namespace

PrivateNetwork enterPrivateNetwork() {
    const std::string here = currentNetwork();
    if (const char* mark = std::getenv(kMarker); mark && here == mark)
        return PrivateNetwork::Inherited;
    std::string why;
    bool asUser = false;
    if (unshare(CLONE_NEWNET) != 0) {
        why = std::string("unshare(CLONE_NEWNET): ") + std::strerror(errno);
        asUser = unshareAsUser(why);
        if (!asUser) {
            std::fprintf(stderr,
                         "ravizo tests: NOT ISOLATED, running in the machine's own network (%s); "
                         "an engine already listening on UDP 11436 makes engine tests fail\n",
                         why.c_str());
            return PrivateNetwork::Unavailable;
        }
    }
    const bool up = bringLoopbackUp();
    if (asUser) dropCapabilities();
    if (!up) {
        std::fprintf(stderr, "ravizo tests: private network made but loopback stayed down (%s)\n",
                     std::strerror(errno));
        return PrivateNetwork::Unavailable;
    }
    setenv(kMarker, currentNetwork().c_str(), 1);
    return PrivateNetwork::Entered;
}

namespace {

constexpr std::string_view kHomePrefix = "ravizo-home-";

std::string& homeFolder() {
    static std::string folder;
    return folder;
}
pid_t homeOwner = 0;

void removeScratchHome() {
    // A forked child that calls exit() must not take its parent's home away.
    std::error_code ec;
    if (!homeFolder().empty() && getpid() == homeOwner)
        std::filesystem::remove_all(homeFolder(), ec);
}

void useScratchHome() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    // Homes and scratch folders of earlier runs that ended without exit() or destructors.
    removeAbandonedScratch(base, kHomePrefix);
    removeAbandonedScratch(base, kScratchPrefix);
    std::string pattern =
        (base / (std::string(kHomePrefix) + std::to_string(getpid()) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "ravizo tests: no scratch home (%s); HOME stays %s\n",
                     std::strerror(errno), std::getenv("HOME") ? std::getenv("HOME") : "unset");
        return;
    }
    homeFolder() = pattern;
    const std::pair<const char*, const char*> folders[] = {
        {"XDG_CONFIG_HOME", "/.config"}, {"XDG_DATA_HOME", "/.local/share"},
        {"XDG_CACHE_HOME", "/.cache"},   {"XDG_RUNTIME_DIR", "/run"},
    };
    setenv("HOME", pattern.c_str(), 1);
    for (const auto& [name, relative] : folders) {
        const std::string path = pattern + relative;
        std::filesystem::create_directories(path, ec);
        setenv(name, path.c_str(), 1);
    }
    chmod((pattern + "/run").c_str(), 0700);
    homeOwner = getpid();
    std::atexit(removeScratchHome);
}

// Before main(), while the program still has a single thread: unshare() moves only the
// calling thread. A test program started by another keeps its parent's home too.
[[gnu::constructor]] void enterAtStart() {
    const bool inherited = !std::getenv("RAVIZO_TEST_SHARED_NETWORK") &&
                           enterPrivateNetwork() == PrivateNetwork::Inherited;
    if (!inherited && !std::getenv("RAVIZO_TEST_HOME")) {
        useScratchHome();
        if (!homeFolder().empty()) setenv("RAVIZO_TEST_HOME", homeFolder().c_str(), 1);
    }
}

}  // namespace

const std::string& scratchHome() { return homeFolder(); }

}  // namespace ravizo::testing
