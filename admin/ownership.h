// Entries under the storage root that the engine's user does not own: the engine cannot
// write into a folder of someone else's, so uploads into it are lost and it cannot be
// deleted. The walk never follows a link (a link is an entry of its own) and never leaves
// the storage root.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>

namespace ravizo::admin {

struct ForeignEntry {
    std::string path;  // native
    uid_t owner = 0;
    bool isFolder = false;
    bool isLink = false;
};

// Calls `foreign` for each entry below `nativeRoot` (not the root itself) whose owner is
// not `uid`, and `unreadable(path, reason)` for each folder that cannot be listed.
// `foreign` may change the entry's owner: it gets the open folder and the entry's name
// there, for fchownat without following links.
void walkForeignEntries(
    const std::string& nativeRoot, uid_t uid,
    const std::function<void(const ForeignEntry&, int folderFd, const char* name)>& foreign,
    const std::function<void(const std::string& path, const std::string& reason)>& unreadable);

}  // namespace ravizo::admin
