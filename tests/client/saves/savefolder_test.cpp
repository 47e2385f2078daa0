// Where a game's saves are found: the virtual-disk tables, the folder macros, GameSave.ini
// through the real game database, and the save-file listing.
#include "client/saves/savefolder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "client/util/folderwalk.h"
#include "client/util/paths.h"
#include "qt_gtest.h"
#include "save_fixture.h"

namespace ravizo::client {
namespace {

namespace fs = std::filesystem;
using ravizo::testing::clientPath;
using ravizo::testing::SaveFixture;
using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

class SaveFolders : public SaveFixture {};

// Each lookup goes from the computer to its group in [PCGroup], then to the group's disks in
// [GroupDisk], then to each VDISK section, whose LODRIVE letter, matched without regard to case,
// is replaced by REDRIVE as an upper-case letter. CAFE-PC-07 is in VIP, whose GAMES disk maps D to
// e, so "d:\games\" becomes "E:\games\". An unmapped letter, an empty path, a group without disks
// or an unknown computer gives "".
TEST(VirtualDisk, MapsTheDriveLetterThroughThisComputersGroup) {
    TempDir dir;
    writeFile(dir / "Data/Client.ini",
              "[PCGroup]\r\nCAFE-PC-07=VIP\r\nCAFE-PC-08=HALL\r\nCAFE-PC-09=NOBODY\r\n"
              "[GroupDisk]\r\nVIP=GAMES|ONLINE|SHARED|EXTRA\r\nHALL=ONLINE|\r\n");
    // D: appears in both GAMES and SHARED, and the expected "E:" shows that GAMES, listed first,
    // wins. HALL's "ONLINE|" ends in "|", so its one disk counts.
    writeFile(dir / "Data/Vdisk.ini",
              "[VDISKGAMES]\r\nLODRIVE=D\r\nREDRIVE=e\r\n"
              "[VDISKONLINE]\r\nLODRIVE=e\r\nREDRIVE=G\r\n"
              "[VDISKSHARED]\r\nLODRIVE=D\r\nREDRIVE=H\r\n"  // D: is GAMES' already
              "[VDISKEXTRA]\r\nLODRIVE=X\r\nREDRIVE=Y\r\n"    // after the last "|": unused
              "[VDISKNOWHERE]\r\nLODRIVE=N\r\nREDRIVE=\r\n");
    const QString folder = clientPath(dir.path());
    const struct {
        const char* computer;
        const char* path;
        const char* mapped;
    } cases[] = {
        {"CAFE-PC-07", "D:\\Games\\Alpha\\", "E:\\Games\\Alpha\\"},
        {"CAFE-PC-07", "d:\\games\\", "E:\\games\\"},
        {"CAFE-PC-07", "D:\\游戏\\天空\\", "E:\\游戏\\天空\\"},
        {"CAFE-PC-07", "E:\\Online\\Beta Game\\", "G:\\Online\\Beta Game\\"},
        {"CAFE-PC-07", "X:\\Extra\\", ""},
        {"CAFE-PC-07", "C:\\Zero\\", ""},
        {"CAFE-PC-07", "", ""},
        {"CAFE-PC-08", "E:\\Online\\", "G:\\Online\\"},
        {"CAFE-PC-08", "D:\\Games\\", ""},
        {"CAFE-PC-09", "D:\\Games\\", ""},  // group without disks
        {"CAFE-PC-10", "D:\\Games\\", ""},  // computer in no group
        {"", "D:\\Games\\", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.computer) + " " + c.path);
        EXPECT_EQ(mapToVirtualDisk(QString::fromUtf8(c.path), folder, QLatin1String(c.computer)),
                  QString::fromUtf8(c.mapped));
    }
}

// A REDRIVE longer than a letter is a folder that replaces "X:". Its separators become "\" and a
// trailing one is dropped. For example, "/srv/vdisk/Games/" plus "\Games\Alpha\" gives
// "\srv\vdisk\Games\Games\Alpha\". A bare "/" leaves just the rest, "\Big\".
TEST(VirtualDisk, AFolderStandsForTheDriveWhereThereAreNoDriveLetters) {
    TempDir dir;
    writeFile(dir / "Data/Client.ini", "[PCGroup]\r\nPC1=G\r\n[GroupDisk]\r\nG=A|B|C|\r\n");
    writeFile(dir / "Data/Vdisk.ini",
              "[VDISKA]\r\nLODRIVE=D\r\nREDRIVE=/srv/vdisk/Games/\r\n"
              "[VDISKB]\r\nLODRIVE=E\r\nREDRIVE=\\srv\\vdisk\\online\r\n"
              "[VDISKC]\r\nLODRIVE=F\r\nREDRIVE=/\r\n");
    const QString folder = clientPath(dir.path());
    EXPECT_EQ(mapToVirtualDisk(QStringLiteral("D:\\Games\\Alpha\\"), folder, "PC1"),
              "\\srv\\vdisk\\Games\\Games\\Alpha\\");
    EXPECT_EQ(mapToVirtualDisk(QStringLiteral("e:\\Online\\Beta Game\\"), folder, "PC1"),
              "\\srv\\vdisk\\online\\Online\\Beta Game\\");
    EXPECT_EQ(mapToVirtualDisk(QStringLiteral("F:\\Big\\"), folder, "PC1"), "\\Big\\");
}

// Only a leading macro is replaced. It is matched without regard to case and must be followed by
// "\", "/" or the end of the text. The separator after it merges into the expansion's own trailing
// "\", and later separators stay as written.
TEST_F(SaveFolders, FolderMacrosStandForTheUsersStandardFolders) {
    const QString homeFolder = clientPath(home());  // ends in "\"
    const QString documents = homeFolder + "Documents\\";
    // The folder SetUp gave XDG_DATA_DIRS, in client form with a "\" added.
    const QString shared = clientPath(std::string(getenv("XDG_DATA_DIRS"))) + "\\";
    const struct {
        QString path, expanded;
    } cases[] = {
        {"%User Name%\\Saved Games\\", homeFolder + "Saved Games\\"},
        {"%user name%\\x\\", homeFolder + "x\\"},
        {"%ALL Users%\\Application Data\\Game\\", shared + "Application Data\\Game\\"},
        {"%My Documents%\\Game\\", documents + "Game\\"},
        {"%MY DOCUMENTS%\\", documents},
        {"%My Documents%", documents},
        {"%My Documents%/Game/", documents + "Game/"},  // "/" ends a macro as well
        {"%user name%/x\\y\\", homeFolder + "x\\y\\"},
        {"%ALL Users%/", shared},
        // Only the first component is a macro.
        {"C:\\%My Documents%\\Game\\", "C:\\%My Documents%\\Game\\"},
        {"%My Documents%x\\Game\\", "%My Documents%x\\Game\\"},
        {"%My Documents%x/Game/", "%My Documents%x/Game/"},
        {"D:\\Saves\\", "D:\\Saves\\"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(expandPathMacro(c.path), c.expanded) << c.path.toStdString();
}

// The section is the game number, and IDCSavePath wins over LocSavePath, as game 12 shows. A
// missing PathMode, "0" or "abc" keeps the path below the install folder, while "1" and "2x" do
// not. Empty values (17) or no section (18) give no setting.
TEST_F(SaveFolders, GameSaveIniGivesTheSpecificationAndWhereItIsRelativeTo) {
    writeGameSave(
        "[12]\r\nIDCSavePath=Save\\*.sav\r\nLocSavePath=Other\\*.*\r\n"
        "[13]\r\nLocSavePath=%My Documents%\\G\\*.*\r\nPathMode=1\r\n"
        "[14]\r\nIDCSavePath=S\\*.*\r\nPathMode=abc\r\n"
        "[15]\r\nIDCSavePath=S\\*.*\r\nPathMode=0\r\n"
        "[16]\r\nIDCSavePath=S\\*.*\r\nPathMode=2x\r\n"
        "[17]\r\nIDCSavePath=\r\nLocSavePath=\r\nPathMode=1\r\n");
    const struct {
        qint64 game;
        const char* savePath;  // nullptr: no setting
        bool belowInstallFolder;
    } cases[] = {
        {12, "Save\\*.sav", true},
        {13, "%My Documents%\\G\\*.*", false},
        {14, "S\\*.*", true},
        {15, "S\\*.*", true},
        {16, "S\\*.*", false},
        {17, nullptr, false},
        {18, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        const std::optional<SaveSetting> setting = readSaveSetting(programFolder(), c.game);
        ASSERT_EQ(setting.has_value(), c.savePath != nullptr);
        if (!setting) continue;
        EXPECT_EQ(setting->savePath, QString::fromUtf8(c.savePath));
        EXPECT_EQ(setting->belowInstallFolder, c.belowInstallFolder);
    }
}

// Below the install folder, the save folder is the game's install folder from the database, mapped
// through Vdisk.ini, followed by the folder part. Game 12 gives vdisk-d's Games\Alpha\Save\. A
// folder on an unmapped drive, or no folder at all, is NotOnThisPc. A game absent from the
// database is NoSuchGame.
TEST_F(SaveFolders, BelowTheInstallFolderTheDatabaseAndTheVirtualDisksGiveTheSaveFolder) {
    const SaveLookup lookup = clientSaveLookup(settings);
    const SaveSetting setting{QStringLiteral("Save\\*.sav"), true};
    const struct {
        qint64 game;
        SaveFolder::Status status;
        QString folder;
    } cases[] = {
        {12, SaveFolder::Found, clientPath(driveD()) + "Games\\Alpha\\Save\\"},
        {7, SaveFolder::Found, clientPath(driveD()) + "游戏\\天空\\Save\\"},
        {70000, SaveFolder::Found, clientPath(driveF()) + "Big\\Save\\"},
        {305, SaveFolder::NotOnThisPc, {}},  // E: is not mapped here
        {0, SaveFolder::NotOnThisPc, {}},    // nor is C:
        {41, SaveFolder::NotOnThisPc, {}},   // no install folder
        {42, SaveFolder::NotOnThisPc, {}},
        {99, SaveFolder::NoSuchGame, {}},
        {4464, SaveFolder::NoSuchGame, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.game);
        const SaveFolder place =
            locateSaveFolder(lookup, setting, QStringLiteral("Save\\"), c.game);
        EXPECT_EQ(place.status, c.status);
        EXPECT_EQ(place.folder, c.folder);
    }

    // A database file that does not exist makes the lookup Unreadable rather than NoSuchGame.
    SaveLookup broken = lookup;
    broken.databaseFile += QStringLiteral(".gone");
    EXPECT_EQ(locateSaveFolder(broken, setting, QStringLiteral("Save\\"), 12).status,
              SaveFolder::Unreadable);
}

// Otherwise the folder part stands alone: macros are expanded, and drive letters go through the
// virtual disks. An existing native path in client form is kept as it is. A relative, bare "\" or
// empty part has nothing to resolve against.
TEST_F(SaveFolders, AFullPathIsUsedAsItIsOrThroughTheVirtualDisks) {
    const SaveLookup lookup = clientSaveLookup(settings);
    const SaveSetting setting{QString(), false};
    const struct {
        QString folderPart;
        SaveFolder::Status status;
        QString folder;
    } cases[] = {
        {"%My Documents%\\Game\\", SaveFolder::Found, clientPath(home()) + "Documents\\Game\\"},
        {clientPath(home()) + "Saves\\", SaveFolder::Found, clientPath(home()) + "Saves\\"},
        {"D:\\Saves\\", SaveFolder::Found, clientPath(driveD()) + "Saves\\"},
        {"E:\\Saves\\", SaveFolder::NotOnThisPc, {}},
        {"Saves\\", SaveFolder::NotOnThisPc, {}},  // relative to nothing
        {"\\", SaveFolder::NotOnThisPc, {}},
        {"", SaveFolder::NotOnThisPc, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folderPart.toStdString());
        const SaveFolder place = locateSaveFolder(lookup, setting, c.folderPart, 12);
        EXPECT_EQ(place.status, c.status);
        EXPECT_EQ(place.folder, c.folder);
    }
}

// Matching ignores case. "*.*" matches a name without a dot, "save.*" matches "save" alone, "?" is
// exactly one character, and the pattern must cover the whole name.
TEST(SaveFiles, PatternsMatchAsTheSystemsWildcardListingDoes) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"slot1.sav", "*.sav", true},   {"SLOT1.SAV", "*.sav", true},
        {"slot1.sav.bak", "*.sav", false}, {"slot1.txt", "*.sav", false},
        {"README", "*.*", true},        {"a.b.c", "*.*", true},
        {"save", "save.*", true},       {"save.dat", "save.*", true},
        {"saves", "save.*", false},     {"slot7.dat", "slot?.dat", true},
        {"slot12.dat", "slot?.dat", false}, {"profile.ini", "profile.ini", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listingMatch(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
            << c.name << " " << c.pattern;
}

// Expected order: the folder's matching entries sorted by name, including the dot file and the
// dangling link, then matching sub-folders, each walked the same way. empty.sav adds nothing.
// link.sav, a link to a folder, is neither walked nor listed, so other/q.sav never appears.
TEST(SaveFiles, ListsMatchingFilesFirstThenMatchingSubFoldersDepthFirst) {
    TempDir dir;
    for (const char* name : {"b.sav", "a.sav", ".hidden.sav", "notes.txt", "old.sav/x.sav",
                             "old.sav/y.txt", "old.sav/deep.sav/z.sav", "other/q.sav"})
        writeFile(dir / name, name);
    fs::create_directories(dir / "empty.sav");
    fs::create_symlink(dir / "other", dir / "link.sav");
    fs::create_symlink(dir / "nowhere", dir / "dangling.sav");

    const QString folder = clientPath(dir.path()) + "\\";
    const QStringList expected = {
        folder + ".hidden.sav", folder + "a.sav", folder + "b.sav", folder + "dangling.sav",
        folder + "old.sav\\x.sav", folder + "old.sav\\deep.sav\\z.sav"};
    // Passed without a trailing "\", while the next calls pass one; both forms give the same
    // prefix.
    EXPECT_EQ(filesBelow(clientPath(dir.path()), "*.sav"), expected);
    // Nine: five top-level files, three in the old.sav tree and other/q.sav. If link.sav were
    // followed, q.sav would count twice and give ten.
    EXPECT_EQ(filesBelow(folder, "*.*").size(), 9);
    // A folder that does not exist lists nothing.
    EXPECT_TRUE(filesBelow(folder + "missing\\", "*.*").isEmpty());
}

}  // namespace
}  // namespace ravizo::client
