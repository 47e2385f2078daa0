#include "admin/ownership.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ravizo::admin {

namespace {

using Foreign = std::function<void(const ForeignEntry&, int, const char*)>;
using Unreadable = std::function<void(const std::string&, const std::string&)>;

// Depth first, each folder opened relative to its parent with O_NOFOLLOW, so a folder
// swapped for a link while the walk runs is not entered, and only one folder per level is
// open at a time.
void walkFolder(int fd, const std::string& folder, uid_t uid, const Foreign& foreign,
                const Unreadable& unreadable) {
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        unreadable(folder, std::strerror(errno));
        ::close(fd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        const std::string path = folder + "/" + name;
        struct stat st {};
        if (::fstatat(::dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        const bool isFolder = S_ISDIR(st.st_mode);
        if (st.st_uid != uid)
            foreign(ForeignEntry{path, st.st_uid, isFolder, S_ISLNK(st.st_mode)}, ::dirfd(dir),
                    name);
        if (!isFolder) continue;
        const int child =
            ::openat(::dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
        if (child < 0)
            unreadable(path, std::strerror(errno));
        else
            walkFolder(child, path, uid, foreign, unreadable);
    }
    ::closedir(dir);
}

}  // namespace

void walkForeignEntries(const std::string& nativeRoot, uid_t uid, const Foreign& foreign,
                        const Unreadable& unreadable) {
    std::string root = nativeRoot;
    while (root.size() > 1 && root.ends_with('/')) root.pop_back();
    // The root itself may be a link the operator set up; what is below it is the engine's.
    const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        unreadable(root, std::strerror(errno));
        return;
    }
    walkFolder(fd, root, uid, foreign, unreadable);
}

}  // namespace ravizo::admin
