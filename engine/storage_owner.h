// The engine's identity on disk: the owner of the storage root. An engine started under
// another account (the console's operator, root) would make folders in guests' disks that
// the service's engine later cannot write, so such an engine does not start at all.
#pragma once

#include <sys/types.h>

#include <string>

namespace ravizo::engine {

// The name of user `uid` as the system knows it, "" when it has none. Thread-safe.
std::string userNameOf(uid_t uid);

// "" when the storage root is missing (the engine makes it, as its own) or owned by the
// effective user; otherwise the line that says whose it is, who the engine runs as and what
// to do.
std::string storageOwnerRefusal(const std::string& rootDir);

}  // namespace ravizo::engine
