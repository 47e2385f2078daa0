/*
 * Refuses to start the engine when its storage root belongs to another user. It compares the
 * root's owner with the effective uid and, when they differ, builds a line naming both users;
 * userNameOf reads the password database reentrantly, and describeUser formats each id.
 */
#include "engine/storage_owner.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "common/security_log.h"
#include "common/storage.h"

namespace ravizo::engine {

std::string userNameOf(uid_t uid) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system sets no limit, so 16384 bytes is used then.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An error or an unknown uid (found stays null) gives "".
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return {};
    return found->pw_name;
}

namespace {

// "name (uid N)", or "uid N" for an id without a user.
std::string describeUser(uid_t uid) {
    const std::string id = "uid " + std::to_string(uid);
    const std::string name = userNameOf(uid);
    return name.empty() ? id : visibleText(name, 64) + " (" + id + ")";
}

}  // namespace

std::string storageOwnerRefusal(const std::string& rootDir) {
    const std::string root = nativePath(rootDir);
    struct stat st {};
    // A root that cannot be stat'ed gives no refusal.
    if (::stat(root.c_str(), &st) != 0) return {};
    const uid_t self = geteuid();
    if (st.st_uid == self) return {};
    return "the storage root " + visibleText(root) + " belongs to " + describeUser(st.st_uid) +
           ", but the engine runs as " + describeUser(self) +
           "; run the engine as that user, e.g. through the service";
}

}  // namespace ravizo::engine
