#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/storage.h"

namespace ravizo {

// Sizes are read relative to each folder's descriptor, so no path is resolved per file; on
// large trees this is what keeps the sum as fast as `du`.
std::uint64_t treeSize(std::string_view folder) {
    std::uint64_t total = 0;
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
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0')))
                continue;
            if (entry->d_type == DT_DIR) {
                pending.push_back(dir + "/" + name);
                continue;
            }
            if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;  // links too
            struct stat st {};
            if (fstatat(dirfd(listing), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            if (S_ISREG(st.st_mode))
                total += static_cast<std::uint64_t>(st.st_size);
            else if (S_ISDIR(st.st_mode))
                pending.push_back(dir + "/" + name);
        }
        closedir(listing);
    }
    return total;
}

}  // namespace ravizo
