/*
 * Decides which system user the tool acts as, checks that this user may work on the site, and
 * switches a root process to it; main calls engineUser, siteRefusal and becomeUser in that order.
 * Users come from the password database and group membership from getgrouplist. Under root the
 * requested name is taken as given; otherwise the tool is itself. Refusals come back as text, to
 * be printed by the caller.
 */
#include "admin/identity.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/storage.h"
#include "engine/storage_owner.h"

namespace ravizo::admin {

namespace {

std::optional<EngineUser> fromEntry(const passwd* entry) {
    if (entry == nullptr) return std::nullopt;
    // The name is copied into the EngineUser, since getpwnam and getpwuid return an entry that
    // later lookups reuse.
    return EngineUser{entry->pw_name, entry->pw_uid, entry->pw_gid};
}

std::vector<gid_t> groupsOf(const EngineUser& user) {
    // Starts with room for 64 groups. When that is too small, getgrouplist returns -1 and sets
    // `count` to the number needed, so the vector grows and the call repeats; the final resize
    // trims the vector to the real count.
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (getgrouplist(user.name.c_str(), user.gid, groups.data(), &count) < 0)
        groups.resize(static_cast<std::size_t>(count));
    groups.resize(static_cast<std::size_t>(count));
    return groups;
}

}  // namespace

std::string userName(uid_t uid) {
    const std::string name = engine::userNameOf(uid);
    return name.empty() ? std::to_string(uid) : name;
}

std::optional<EngineUser> engineUser(const std::string& requested, bool explicitlyRequested,
                                     std::string* error) {
    // Under root, the requested name is used whether it is the default or given explicitly.
    if (geteuid() == 0) {
        errno = 0;
        std::optional<EngineUser> user = fromEntry(getpwnam(requested.c_str()));
        if (!user)
            *error = "there is no user \"" + requested + "\" to act as (the engine's user; " +
                     "--engine-user NAME names another)";
        return user;
    }
    std::optional<EngineUser> self = fromEntry(getpwuid(geteuid()));
    if (!self) {
        *error = "the user " + std::to_string(geteuid()) + " running this has no name";
        return std::nullopt;
    }
    // Without root, a default name is ignored and the tool acts as itself; only an explicit
    // different name is refused.
    if (explicitlyRequested && requested != self->name) {
        *error = "only root can act as the engine's user " + requested + " (you are " +
                 self->name + "); run it with sudo";
        return std::nullopt;
    }
    return self;
}

std::string siteRefusal(const Site& site, const EngineUser& user) {
    const bool asRoot = geteuid() == 0;
    const std::string hint = asRoot ? " (--engine-user NAME names the engine's user)"
                                    : "; run ravizo-admin as root, which acts as the engine's "
                                      "user, or as that user";
    struct stat st {};
    const std::string root = nativePath(site.engine.rootDir);
    if (::stat(root.c_str(), &st) != 0)
        return "cannot read the storage root " + root + ": " + std::strerror(errno);
    // The storage root must belong to the user exactly; group access does not count here.
    if (st.st_uid != user.uid)
        return "the storage root " + root + " belongs to " + userName(st.st_uid) + ", not to " +
               user.name + ", so " + user.name + " is not the engine's user" + hint;
    const std::string settings = nativePath(site.engine.settingsPath);
    if (::stat(settings.c_str(), &st) != 0)
        return "cannot read the settings file " + settings + ": " + std::strerror(errno);
    // The settings file passes if the user owns it, or if it is group-writable and its group is
    // one of the user's groups.
    if (st.st_uid == user.uid) return {};
    const std::vector<gid_t> groups = groupsOf(user);
    if ((st.st_mode & S_IWGRP) &&
        std::find(groups.begin(), groups.end(), st.st_gid) != groups.end())
        return {};
    return "the settings file " + settings + " belongs to " + userName(st.st_uid) +
           " and " + user.name + " cannot write it through its group either" + hint +
           "; give it back with: chown " + user.name + " " + settings;
}

bool becomeUser(const EngineUser& user, std::string* error) {
    if (geteuid() == user.uid && getuid() == user.uid) return true;
    // The groups and group are set before the user, since after setuid the process can no longer
    // change them.
    if (initgroups(user.name.c_str(), user.gid) != 0 || setgid(user.gid) != 0 ||
        setuid(user.uid) != 0) {
        *error = "cannot switch to the user " + user.name + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace ravizo::admin
