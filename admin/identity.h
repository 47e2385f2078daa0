// Who the tool acts as. The engine's files belong to one user, the engine's (the owner of
// the storage root); a folder or settings file written by anyone else is one the engine
// cannot write later. So, run as root, the tool becomes the engine's user before it touches
// anything, and it refuses a site whose storage root or settings file that user cannot
// write. Not run as root, it acts as itself under the same rules.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "admin/site.h"

namespace ravizo::admin {

// The package's service user, the engine's unless --engine-user says otherwise.
inline constexpr const char* kDefaultEngineUser = "ravizo";

struct EngineUser {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;  // its primary group
};

// The user the tool acts as: `requested` when run as root; itself otherwise (`requested`
// must then name itself or be left at the default). Nullopt with the reason when the user
// does not exist or cannot be taken.
std::optional<EngineUser> engineUser(const std::string& requested, bool explicitlyRequested,
                                     std::string* error);

// Why `user` may not work on this site (the storage root is not its own, or the settings
// file is neither its own nor writable through one of its groups); empty when it may.
std::string siteRefusal(const Site& site, const EngineUser& user);

// Switches a root process to `user` (its groups, group and user, for good). False with the
// reason when the system refuses. Nothing to do when the process already is `user`.
bool becomeUser(const EngineUser& user, std::string* error);

// A user's name, or its number when it has none.
std::string userName(uid_t uid);

}  // namespace ravizo::admin
