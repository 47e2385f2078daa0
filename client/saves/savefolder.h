// Where a game's saves live on this PC.
//
// "Data\GameSave.ini" below the program folder has one section per game id. Its save path
// ("IDCSavePath", else "LocSavePath") is a folder part followed by a file-name
// pattern, such as "Save\*.sav". With "PathMode" 0 (or missing, or not a number) the folder
// part lies below the game's install folder, which the café's game database names on the
// server's drive letters; the virtual-disk tables turn those into this PC's:
//   Data\Client.ini  [PCGroup]   COMPUTERNAME=group
//                    [GroupDisk] group=disk1|disk2|          (text after the last "|" unused)
//   Data\Vdisk.ini   [VDISKdisk1] LODRIVE=D  REDRIVE=E        (D:\... becomes E:\...)
// Any other "PathMode" makes the folder part a full path, which may start with a folder
// macro: "%User Name%", "%ALL Users%" or "%My Documents%".
//
// Where the system has no drive letters (Linux), REDRIVE names the folder that stands for
// the drive ("REDRIVE=/srv/games" turns D:\Games\ into /srv/games/Games/), and a full path
// that starts with a drive letter goes through the same tables.
//
// Stateless; any thread (the macros ask Qt for the standard locations).
#pragma once

#include <QString>
#include <optional>

#include "client/net/clientsettings.h"

namespace ravizo::client {

// What the look-ups below read: the program folder (Data\GameSave.ini, Data\Client.ini,
// Data\Vdisk.ini), the game database file and this computer's name in upper case.
struct SaveLookup {
    QString programFolder;
    QString databaseFile;
    QString computerName;
};

// The client's own: its program folder, the database of its connection text, computerName().
SaveLookup clientSaveLookup(const ClientSettings& settings);

struct SaveSetting {
    QString savePath;    // folder part and pattern
    bool belowInstallFolder;  // "PathMode" 0: the folder part is relative to the install folder
};

// Section `game` of Data\GameSave.ini; nullopt when both save paths are empty.
std::optional<SaveSetting> readSaveSetting(const QString& programFolder, qint64 game);

// `path` with a folder macro that stands as its first component replaced by the folder it
// names, in client form and ending in "\": "%User Name%" the user's home folder, "%ALL Users%"
// the folder shared by all users (the parent of the common desktop where the system has one,
// otherwise the first system-wide data folder, /usr/local/share by default), "%My Documents%"
// the user's documents folder. Macros are matched without case. A path without a macro, or
// whose folder the system cannot name, comes back unchanged.
QString expandPathMacro(const QString& path);

// `path` (starting with a drive letter) on this PC's virtual disk: the first disk of this
// computer's group whose LODRIVE is the path's drive letter gives its REDRIVE, either a
// letter that replaces the path's or a folder that replaces the letter and its ":". "" when
// the computer, its group or the drive is not in the tables.
QString mapToVirtualDisk(const QString& path, const QString& programFolder,
                         const QString& computerName);

struct SaveFolder {
    enum Status {
        Found,
        NoSuchGame,    // PathMode 0 and the database has no row for the game
        NotOnThisPc,   // the folder cannot be reached here: drive not mapped, no install
                       // folder, or not a full path
        Unreadable,    // the database cannot be read
    };
    Status status = Unreadable;
    QString folder;  // Found: a full path in client form
};

// The save folder of `game` for the folder part of its save path.
SaveFolder locateSaveFolder(const SaveLookup& lookup, const SaveSetting& setting,
                            const QString& folderPart, qint64 game);

}  // namespace ravizo::client
