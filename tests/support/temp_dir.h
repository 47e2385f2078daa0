// A scratch folder for one test, removed with everything in it when the test ends. A test
// program killed before that (a crash, a time-out's SIGKILL) leaves its folders behind; their
// names carry the program's pid, so the next test program removes them as it starts
// (sandbox.cpp).
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

namespace ravizo::testing {

// What the scratch folders of the test programs are named: this, the creator's pid, "-".
inline constexpr std::string_view kScratchPrefix = "ravizo-test-";

inline std::string scratchPrefix() {
    return std::string(kScratchPrefix) + std::to_string(getpid()) + "-";
}

// Removes the folders in `base` named `prefix`, a pid and "-" that are this user's own and
// whose process no longer exists. Nothing else is touched: not another user's folder, not a
// link, not a name without a pid, not the folder of a process still running.
inline void removeAbandonedScratch(const std::filesystem::path& base, std::string_view prefix) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(base, ec)) {
        const std::string name = entry.path().filename().string();
        if (!name.starts_with(prefix) || name.size() == prefix.size() ||
            name[prefix.size()] < '0' || name[prefix.size()] > '9')
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        struct stat st {};
        // An hour old at least: a pid from another pid namespace sharing this folder looks
        // gone from here while its tests still run.
        if (pid <= 0 || *end != '-' || lstat(entry.path().c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || st.st_uid != getuid() || st.st_mtime > time(nullptr) - 3600)
            continue;
        if (kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
            std::filesystem::remove_all(entry.path(), ec);
    }
}

class TempDir {
public:
    // In the system's temporary folder, or below `base`, named `prefix` and six random
    // characters.
    explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path(),
                     const std::string& prefix = scratchPrefix()) {
        std::string pattern = (base / (prefix + "XXXXXX")).string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything below `folder`, links not followed: relative path -> "folder", "link -> target"
// or the file's bytes (just the size for files above 1 MiB). Two equal snapshots mean
// nothing was created, deleted or changed there.
inline std::map<std::string, std::string> snapshotTree(const std::string& folder) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        // Lexically: fs::relative() resolves links, which would file a link under the name
        // of its target.
        const std::string name = entry.path().lexically_relative(folder).string();
        if (entry.is_symlink())
            out[name] = "link -> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_directory())
            out[name] = "folder";
        else if (entry.file_size() > (1u << 20))
            out[name] = "size " + std::to_string(entry.file_size());
        else
            out[name] = readFile(entry.path().string());
    }
    return out;
}

}  // namespace ravizo::testing
