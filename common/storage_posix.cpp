#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

#include "common/paths.h"
#include "common/storage.h"

namespace ravizo {

namespace {

bool isDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId&) const = default;
};

std::optional<FolderId> idOf(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return std::nullopt;
    return FolderId{st.st_dev, st.st_ino};
}

// Removes the files of the folder open at `fd`; returns the name of one subfolder left in
// it, or "" when none is.
std::string clearFilesOf(int fd) {
    const int listingFd = ::dup(fd);
    if (listingFd < 0) return {};
    DIR* listing = fdopendir(listingFd);
    if (!listing) {
        ::close(listingFd);
        return {};
    }
    std::string subfolder;
    while (const dirent* entry = readdir(listing)) {
        if (isDot(entry->d_name)) continue;
        bool folder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            folder = fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (!folder)
            unlinkat(fd, entry->d_name, 0);
        else if (subfolder.empty())
            subfolder = entry->d_name;
    }
    closedir(listing);
    return subfolder;
}

}  // namespace

// Depth-first with one folder open at a time, climbing back through "..": a tree of any
// depth goes without one descriptor per level, and without paths longer than the system
// takes. Each climb checks it lands in the folder it came from, so a folder moved away
// meanwhile stops the walk instead of sending it elsewhere.
bool deleteTree(std::string_view path) {
    // A trailing separator would make the system resolve a link instead of removing it.
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    const std::string top = nativePath(path);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        ::unlink(top.c_str());  // a file or a link
        return !exists(path);
    }
    std::vector<std::pair<std::string, FolderId>> above;  // names walked down, parents' ids
    for (;;) {
        const std::string sub = clearFilesOf(fd);
        if (!sub.empty()) {
            const std::optional<FolderId> here = idOf(fd);
            const int down = ::openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (here && down >= 0) {
                above.emplace_back(sub, *here);
                ::close(fd);
                fd = down;
                continue;
            }
            if (down >= 0) ::close(down);
            // A subfolder that cannot be entered stays, and so does everything above it.
        }
        if (above.empty()) break;
        const int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        const auto [name, parentId] = above.back();
        above.pop_back();
        if (fd < 0 || idOf(fd) != parentId) break;
        // A folder that stays (something in it could not go) would be found again forever.
        if (unlinkat(fd, name.c_str(), AT_REMOVEDIR) != 0) break;
    }
    if (fd >= 0) ::close(fd);
    ::rmdir(top.c_str());
    return !exists(path);
}

// Sizes are read relative to each folder's descriptor, so no path is resolved per file; on
// large trees this is what keeps the sum as fast as `du`.
std::uint64_t treeSize(std::string_view folder) { return treeUsage(folder).bytes; }

TreeUsage treeUsage(std::string_view folder) {
    TreeUsage usage;
    std::vector<std::string> pending{nativePath(folder)};
    int noFollow = 0;  // the folder itself may be reached through a link, nothing below it
    while (!pending.empty()) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | noFollow);
        noFollow = O_NOFOLLOW;
        if (fd < 0) continue;
        DIR* listing = fdopendir(fd);
        if (!listing) {
            ::close(fd);
            continue;
        }
        while (const dirent* entry = readdir(listing)) {
            const char* name = entry->d_name;
            if (isDot(name)) continue;
            ++usage.entries;
            if (entry->d_type == DT_DIR) {
                pending.push_back(dir + "/" + name);
                continue;
            }
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;  // links too
            struct stat st {};
            if (fstatat(dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(st.st_mode))
                usage.bytes += static_cast<std::uint64_t>(st.st_size);
            else if (S_ISDIR(st.st_mode))
                pending.push_back(dir + "/" + name);
        }
        closedir(listing);
    }
    return usage;
}

}  // namespace ravizo
