// What every command handler may read: the settings and paths fixed at start-up. Built
// once by main before any worker starts and never changed afterwards, so workers read it
// without locks. The accounts it points to change, under the account store's own locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/fields.h"

namespace ravizo::engine {

class AccountStore;

struct Engine {
    std::string folder;        // the executable's folder, with trailing "\"
    std::string settingsPath;  // folder + "Data\MavrelData.ini"
    std::string rootDir;       // storage root, with trailing "\"
    int diskSize = 0;          // quota per user, megabytes
    int autoClear = 0;         // days without login before removal; 0 = never
    int bindingIdleMinutes = 60;  // a login binding unused this long serves no data command
    // The accounts of settingsPath; not owned (main, or the operator tool's Site, owns it).
    AccountStore* accountStore = nullptr;
    // Bindings recorded before use times were kept count as used at start-up.
    std::int64_t startedAt = unixSeconds();

    static std::int64_t unixSeconds() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }

    AccountStore& accounts() const { return *accountStore; }

    // Storage root + user + "\" (the user's folder). On disk the folder always carries the
    // upper-case name: profile names ignore case, the file system does not.
    std::string userFolder(std::string_view user) const {
        return rootDir + toUpperAscii(user) + "\\";
    }
    std::string diskFolder(std::string_view user) const { return userFolder(user) + "Disk\\"; }
    std::string saveFolder(std::string_view user) const { return userFolder(user) + "Save\\"; }
    // Where uploads are received before they are renamed into place: beside the user
    // folders, never inside one, so no guest can list, download or count them. Lower-case,
    // so no user folder (always upper-case) can take the name. Emptied at start-up.
    std::string stagingFolder() const { return rootDir + ".staging\\"; }
    // Where the folders of removed stale accounts wait to be deleted, off the start-up path.
    // Lower-case, like the staging folder.
    std::string removalFolder() const { return rootDir + ".removed\\"; }
    // Where a registration moves a folder of its name that has no account, for the operator
    // to look at (made 0700). Lower-case, like the staging folder.
    std::string quarantineFolder() const { return rootDir + ".quarantine\\"; }
    // The user's favourites and habits (a UTF-16LE profile file from registration on).
    std::string userSettingsPath(std::string_view user) const {
        return userFolder(user) + "SYSTEM.INI";
    }
};

}  // namespace ravizo::engine
