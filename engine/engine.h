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

    // Storage root + user + "\" (the user's folder). Folders carry the upper-case name:
    // accounts compare names without case, the file system does not.
    std::string userFolder(std::string_view user) const {
        return rootDir + toUpperAscii(user) + "\\";
    }
};

}  // namespace ravizo::engine
