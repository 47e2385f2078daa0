// What every command handler may read: the settings and paths fixed at start-up. Built
// once by main before any worker starts and never changed afterwards, so workers read it
// without locks.
#pragma once

#include <string>
#include <string_view>

#include "common/fields.h"

namespace ravizo::engine {

struct Engine {
    std::string folder;        // the executable's folder, with trailing "\"
    std::string settingsPath;  // folder + "Data\MavrelData.ini"
    std::string rootDir;       // storage root, with trailing "\"
    int diskSize = 0;          // quota per user, megabytes
    int autoClear = 0;         // days without login before removal; 0 = never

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
    // The user's favourites and habits (a UTF-16LE profile file from registration on).
    std::string userSettingsPath(std::string_view user) const {
        return userFolder(user) + "SYSTEM.INI";
    }
};

}  // namespace ravizo::engine
