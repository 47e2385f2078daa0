/*
 * Finds the folder a game's saves live in. readSaveSetting takes the save path and path mode from
 * "Data\GameSave.ini" under the program folder. locateSaveFolder then resolves the path's folder
 * part in one of two ways. It either appends it to the game's install folder, looked up in the
 * game database and mapped through the virtual-disk settings, or expands a leading folder macro
 * and, off Windows, maps a drive letter the same way. clientSaveLookup gathers the program folder,
 * database file and computer name these lookups need; folders are in client form, ending in "\".
 */
#include "client/saves/savefolder.h"

#include "client/util/api.h"

#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>

#include "client/saves/gamedb.h"
#include "client/util/paths.h"
#include "client/util/profile_access.h"
#include "common/server_settings.h"

namespace ravizo::client {

namespace {

#ifdef Q_OS_WIN
// Only on Windows is a drive-letter path used as it stands; elsewhere it must go through
// mapToVirtualDisk.
constexpr bool kDriveLetters = true;
#else
constexpr bool kDriveLetters = false;
#endif

QString withSeparator(const QString& folder) {
    return folder.endsWith(u'\\') ? folder : folder + u'\\';
}

// A standard location in client form ending in "\"; "" when the system has none.
QString locationFolder(const QString& nativeFolder) {
    return nativeFolder.isEmpty() ? QString() : withSeparator(toClientPath(nativeFolder));
}

QString userFolder() {
    return locationFolder(QStandardPaths::writableLocation(QStandardPaths::HomeLocation));
}

QString allUsersFolder() {
    const QStringList desktops = QStandardPaths::standardLocations(QStandardPaths::DesktopLocation);
    // With more than one desktop location the second is taken as the common desktop, and its
    // parent folder is the result.
    if (desktops.size() > 1) return locationFolder(parentFolder(toClientPath(desktops.at(1))));
    // No common desktop: the first data folder that is not the user's own.
    const QString own = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    for (const QString& folder :
         QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        if (folder != own) return locationFolder(folder);
    return {};
}

QString documentsFolder() {
    return locationFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
}

struct FolderMacro {
    const char* name;
    QString (*folder)();
};

// expandPathMacro compares these names, without regard to case, with the whole first component of
// a save path.
const FolderMacro kMacros[] = {
    {"%User Name%", userFolder},
    {"%ALL Users%", allUsersFolder},
    {"%My Documents%", documentsFolder},
};

bool startsWithDriveLetter(const QString& path) {
    return path.size() >= 2 && path[1] == u':' && path[0].isLetter();
}

// A folder the file system can take as it stands, wherever the process runs.
bool isFullPath(const QString& folder) {
    // A single character never counts, so "\" or "/" alone is rejected even where it would be
    // absolute.
    return folder.size() > 1 && QDir::isAbsolutePath(toNativePath(folder));
}

QString dataFile(const QString& programFolder, const char* name) {
    return programFolder + QStringLiteral("\\Data\\") + QLatin1String(name);
}

}  // namespace

SaveLookup clientSaveLookup(const ClientSettings& settings) {
    return {settings.programFolder, databaseFileOf(settings.gameDbConnection), computerName()};
}

std::optional<SaveSetting> readSaveSetting(const QString& programFolder, qint64 game) {
    const QString file = dataFile(programFolder, "GameSave.ini");
    const QString section = QString::number(game);
    // IDCSavePath wins; LocSavePath is read only when it is empty, and with neither there is no
    // setting.
    QString savePath = readProfileValue(file, section, QStringLiteral("IDCSavePath"));
    if (savePath.isEmpty())
        savePath = readProfileValue(file, section, QStringLiteral("LocSavePath"));
    if (savePath.isEmpty()) return std::nullopt;
    const QString mode = readProfileValue(file, section, QStringLiteral("PathMode"));
    return SaveSetting{savePath,
                       ravizo::server_settings::leadingNumber(mode.toStdString()) == 0};
}

// "%My Documents%\Game\" becomes documentsFolder() plus "Game\". An unknown first component, or a
// macro whose folder is "", leaves the path unchanged.
QString expandPathMacro(const QString& path) {
    // Either separator ends the macro, as everywhere else in save paths.
    qsizetype cut = path.indexOf(u'\\');
    if (const qsizetype slash = path.indexOf(u'/'); slash >= 0 && (cut < 0 || slash < cut))
        cut = slash;
    const QString first = cut < 0 ? path : path.left(cut);
    for (const FolderMacro& macro : kMacros) {
        if (first.compare(QLatin1String(macro.name), Qt::CaseInsensitive) != 0) continue;
        const QString folder = macro.folder();
        if (folder.isEmpty()) return path;
        // cut + 1 skips the separator, since the macro's folder already ends with "\".
        return folder + (cut < 0 ? QString() : path.mid(cut + 1));
    }
    return path;
}

QString mapToVirtualDisk(const QString& path, const QString& programFolder,
                         const QString& computerName) {
    // An empty result tells locateSaveFolder the folder is not on this PC.
    if (computerName.isEmpty() || path.isEmpty()) return {};
    const QString clientIni = dataFile(programFolder, "Client.ini");
    const QString vdiskIni = dataFile(programFolder, "Vdisk.ini");
    const QString group = readProfileValue(clientIni, QStringLiteral("PCGroup"), computerName);
    QStringList disks = readProfileValue(clientIni, QStringLiteral("GroupDisk"), group).split(u'|');
    // The piece after the last "|" is always dropped: "1|3|" leaves the disks "1" and "3".
    disks.removeLast();

    // Only the first character is compared, without regard to case, with each disk's LODRIVE; the
    // first matching disk with a REDRIVE decides.
    const QString drive = path.left(1).toUpper();
    for (const QString& disk : disks) {
        const QString section = QStringLiteral("VDISK") + disk;
        if (readProfileValue(vdiskIni, section, QStringLiteral("LODRIVE")).toUpper() != drive)
            continue;
        const QString target = readProfileValue(vdiskIni, section, QStringLiteral("REDRIVE"));
        if (target.isEmpty()) continue;
        // One letter swaps the drive: "d:\Games" with REDRIVE "e" becomes "E:\Games".
        if (target.size() == 1 && target[0].isLetter()) return target.toUpper() + path.mid(1);
        // A folder stands for the drive: it takes the place of "D:".
        QString folder = toClientPath(target);
        while (folder.endsWith(u'\\')) folder.chop(1);
        // The rest always starts with "\": "D:Games" gives "\Games", appended to the target folder
        // with its trailing separators removed.
        QString rest = path.mid(path.size() > 1 && path[1] == u':' ? 2 : 1);
        if (!rest.startsWith(u'\\')) rest.prepend(u'\\');
        return folder + rest;
    }
    return {};
}

SaveFolder locateSaveFolder(const SaveLookup& lookup, const SaveSetting& setting,
                            const QString& folderPart, qint64 game) {
    QString folder;
    // Only install-relative paths consult the database; its two failures become their own
    // statuses, which callers end without a message.
    if (setting.belowInstallFolder) {
        const GamePathLookup row = lookupGamePath(lookup.databaseFile, game);
        if (row.status == GamePathLookup::Unreadable) return {SaveFolder::Unreadable, {}};
        if (row.status == GamePathLookup::NoSuchGame) return {SaveFolder::NoSuchGame, {}};
        const QString installFolder =
            mapToVirtualDisk(row.path, lookup.programFolder, lookup.computerName);
        // Without the install folder the folder part alone would name a folder relative to
        // wherever the client was started.
        if (installFolder.isEmpty()) return {SaveFolder::NotOnThisPc, {}};
        // A row without a path maps to "" above and so already returned NotOnThisPc.
        folder = installFolder + folderPart;
    } else {
        folder = expandPathMacro(folderPart);
        // A drive that no virtual disk maps gives "", which the check below rejects.
        if (!kDriveLetters && startsWithDriveLetter(folder))
            folder = mapToVirtualDisk(folder, lookup.programFolder, lookup.computerName);
    }
    // Relative or empty results are rejected rather than resolved against the current folder.
    if (!isFullPath(folder)) return {SaveFolder::NotOnThisPc, {}};
    return {SaveFolder::Found, folder};
}

}  // namespace ravizo::client
