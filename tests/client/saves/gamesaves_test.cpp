// Backups and restores of game saves in process: what lands in the archive, where it is
// unpacked, what is sent and set, and which message each ending shows.
#include "client/saves/gamesaves.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <filesystem>

#include "client/net/waittip.h"
#include "client/util/zip_archive.h"
#include "file_times.h"
#include "qt_gtest.h"
#include "qtwait.h"
#include "top_window.h"
#include "save_fixture.h"

namespace ravizo::client {
namespace {

namespace fs = std::filesystem;
using ravizo::testing::clientPath;
using ravizo::testing::filesBelow;
using ravizo::testing::modified;
using ravizo::testing::setModified;
using ravizo::testing::SaveFixture;
using ravizo::testing::TempDir;
using ravizo::testing::readFile;
using ravizo::testing::writeFile;

using Files = std::map<std::string, std::string>;

QString qPath(const std::string& path) { return QString::fromStdString(path); }

// The archive's contents, unpacked into a scratch folder.
Files archiveContents(const std::string& archive) {
    // Failing to unpack is reported here, but the (empty) contents are still returned, so the
    // caller's comparison also fails.
    TempDir out;
    EXPECT_TRUE(unzipTo(qPath(out.path()), qPath(archive)));
    return filesBelow(out.path());
}

class GameSaves : public SaveFixture {
protected:
    void writeFiles(const std::string& folder, const Files& files) {
        for (const auto& [name, bytes] : files) writeFile(folder + name, bytes);
    }
    // An archive of `files` as the engine would hand it back.
    void writeArchive(const Files& files) {
        TempDir source;
        writeFiles(source.path() + "/", files);
        QStringList paths;
        for (const auto& [name, bytes] : files)
            paths << clientPath(source / name);
        ASSERT_TRUE(zipFiles(clientPath(source.path()), paths, qPath(archive())));
    }
    // Table-driven tests clear the recorded commands, modes and messages before each case, so a
    // case sees only its own.
    void clearRecords() {
        commands.clear();
        modes.clear();
        messages.clear();
    }
};

// With the pattern Save\*.sav, a backup keeps a.sav and old.sav/c.sav. It leaves out b.txt,
// old.sav/c.txt, and other/d.sav, whose folder does not match.
const Files kAlphaSaves = {
    {"a.sav", "slot a"},
    {"b.txt", "notes"},
    {"old.sav/c.sav", "slot c"},
    {"old.sav/c.txt", "old notes"},
    {"other/d.sav", "not in a matching folder"},
};

// Only IDCSavePath is used here: the LocSavePath entry is ignored when there is no PathMode. A
// successful backup ends with a single "upsave" request naming the host, the user and "12.zip",
// sent with mode 1. No message is shown yet.
TEST_F(GameSaves, BackupPacksOnlyTheMatchingFilesAndAsksTheEngineToFetchThem) {
    writeGameSave("[12]\r\nIDCSavePath=Save\\*.sav\r\nLocSavePath=Wrong\\*.*\r\n");
    writeFiles(driveD("Games/Alpha/Save/"), kAlphaSaves);

    backupSave(12, host());
    EXPECT_EQ(commands, std::vector<QString>{"upsave|127.0.0.1|ALICE|12.zip"});
    EXPECT_EQ(modes, std::vector<int>{1});
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(shownWaitTip()) << "the tip stays up until the archive has gone out";
    EXPECT_EQ(archiveContents(archive()), (Files{{"a.sav", "slot a"}, {"old.sav/c.sav", "slot c"}}));
}

TEST_F(GameSaves, ABackupThatCannotBeMadeEndsWithItsMessage) {
    writeGameSave(
        "[12]\r\nIDCSavePath=Save\\*.sav\r\n[305]\r\nIDCSavePath=Save\\*.*\r\n"
        "[99]\r\nIDCSavePath=Save\\*.*\r\n[20]\r\nIDCSavePath=\r\n");
    // In each case, the expected messages and send modes are what the backup must record before it
    // gives up.
    const struct {
        const char* what;
        qint64 game;
        Files saves;  // below D:\Games\Alpha\Save
        bool sendSucceeds;
        std::vector<QString> messages;
        std::vector<int> modes;
    } cases[] = {
        {"no save path", 20, {{"a.sav", "x"}}, true, {message("1003")}, {}},
        {"no matching file", 12, {{"a.txt", "x"}}, true, {message("1003")}, {}},
        {"drive not on this PC", 305, {}, true, {message("1003")}, {}},
        {"game not in the database", 99, {{"a.sav", "x"}}, true, {}, {}},
        {"not sent", 12, {{"a.sav", "x"}}, false, {message("1002", "2")}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearRecords();
        // Each case starts from an empty Games folder, so files from an earlier case cannot match.
        fs::remove_all(driveD("Games"));
        writeFiles(driveD("Games/Alpha/Save/"), c.saves);
        sendSucceeds = c.sendSucceeds;

        backupSave(c.game, host());
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(modes, c.modes);
        // Only the "not sent" case gets as far as sending, so it alone records a request; the
        // others stop before any request.
        EXPECT_EQ(commands.size(), c.sendSucceeds ? 0u : 1u);
        EXPECT_FALSE(fs::exists(archive()));
        EXPECT_FALSE(shownWaitTip());
    }
}

// A symlink to a missing target matches the pattern but cannot be read, so packing fails part way.
TEST_F(GameSaves, ASaveFileThatCannotBeReadLeavesNoArchive) {
    writeGameSave("[12]\r\nIDCSavePath=Save\\*.sav\r\n");
    writeFiles(driveD("Games/Alpha/Save/"), {{"a.sav", "x"}});
    fs::create_symlink(driveD("nowhere"), driveD("Games/Alpha/Save/b.sav"));

    backupSave(12, host());
    EXPECT_EQ(messages, std::vector<QString>{message("1002")});
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(modes.empty());
    EXPECT_FALSE(fs::exists(archive()));
    // Scans the client folder so that no file whose name contains "SaveTmp" is left behind from
    // the failed packing.
    for (const auto& entry : fs::directory_iterator(file("")))  // no half-written archive
        EXPECT_EQ(entry.path().filename().string().find("SaveTmp"), std::string::npos);
    EXPECT_FALSE(shownWaitTip());
}

// The first restore checks only times: it uses an archive packed from one file with a known
// modification time. The second restore checks contents. It must create maps/城, overwrite
// slot1.sav and leave keep.txt alone.
TEST_F(GameSaves, RestoreCreatesMissingSubFoldersAndKeepsFileTimes) {
    writeGameSave("[7]\r\nIDCSavePath=存档\\*.sav\r\n");
    const Files saves = {{"slot1.sav", "one"}, {"maps/城/slot2.sav", "two"}, {"empty.sav", ""}};
    writeArchive(saves);
    const std::string saveFolder = driveD("游戏/天空/存档/");
    writeFiles(saveFolder, {{"slot1.sav", "older one"}, {"keep.txt", "untouched"}});

    // Entry times were taken from the packed files; give the source known times first.
    TempDir source;
    const QDateTime when(QDate(2021, 3, 4), QTime(5, 6, 8));
    writeFile(source / "slot1.sav", "one");
    setModified(source / "slot1.sav", when);
    ASSERT_TRUE(
        zipFiles(clientPath(source.path()), {clientPath(source / "slot1.sav")}, qPath(archive())));
    restoreSave(7, host());
    EXPECT_EQ(modified(saveFolder + "slot1.sav"), when);

    writeArchive(saves);
    restoreSave(7, host());
    // Both restores end with the same message, one each.
    EXPECT_EQ(messages, (std::vector<QString>{message("1004"), message("1004")}));
    Files expected = saves;
    expected["keep.txt"] = "untouched";
    EXPECT_EQ(filesBelow(saveFolder), expected);
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(shownWaitTip());
}

// The tip is opened before every case, so each way a restore can fail must also close it. No case
// may touch the existing save, write below home, keep the archive or send a request.
TEST_F(GameSaves, ARestoreThatCannotBeDoneChangesNoSaveFile) {
    writeGameSave(
        "[12]\r\nIDCSavePath=Save\\slot1.sav\r\n"  // no "*"
        "[305]\r\nIDCSavePath=Save\\*.*\r\n[99]\r\nIDCSavePath=Save\\*.*\r\n"
        "[13]\r\nIDCSavePath=%My Documents%\\G\\*.*\r\nPathMode=1\r\n");
    const struct {
        const char* what;
        qint64 game;
        bool damagedArchive;
        std::vector<QString> messages;
    } cases[] = {
        {"save path without *", 12, false, {}},
        {"no save path", 20, false, {message("1003")}},
        {"drive not on this PC", 305, false, {message("1005", "1")}},
        {"game not in the database", 99, false, {}},
        {"damaged archive", 13, true, {message("1005", "1")}},
    };
    // This file must survive every case unchanged; afterwards it is the only file on drive D.
    writeFiles(driveD("Games/Alpha/Save/"), {{"slot1.sav", "mine"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearRecords();
        if (c.damagedArchive)
            writeFile(archive(), "PK\x03\x04 not really");
        else
            writeArchive({{"slot1.sav", "from the server"}});
        tip.open(message("1008"));

        restoreSave(c.game, host());
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(filesBelow(driveD()), (Files{{"Games/Alpha/Save/slot1.sav", "mine"}}));
        EXPECT_TRUE(filesBelow(home()).empty());
        EXPECT_FALSE(fs::exists(archive()));
        EXPECT_FALSE(shownWaitTip());
        EXPECT_TRUE(commands.empty());
    }
}

// The part of the pattern before "*" selects files but is not a folder: slot1.sav comes back into
// Save itself, next to profile.sav.
TEST_F(GameSaves, APatternWithAPrefixRestoresIntoTheFolderItWasPackedFrom) {
    writeGameSave("[12]\r\nIDCSavePath=Save\\slot*.sav\r\n");
    const std::string saveFolder = driveD("Games/Alpha/Save/");
    writeFiles(saveFolder, {{"slot1.sav", "one"}, {"profile.sav", "not a slot"}});

    backupSave(12, host());
    ASSERT_EQ(archiveContents(archive()), (Files{{"slot1.sav", "one"}}));
    fs::remove(saveFolder + "slot1.sav");
    restoreSave(12, host());
    EXPECT_EQ(filesBelow(saveFolder), (Files{{"profile.sav", "not a slot"}, {"slot1.sav", "one"}}));
}

// PathMode=1 resolves %My Documents% below the user's home. Removing the whole Documents folder
// before the restore checks that the restore recreates the nested folders. It must also restore
// each file's time.
TEST_F(GameSaves, DocumentsSavesGoToTheServerAndComeBackWithTheirTimes) {
    writeGameSave("[305]\r\nLocSavePath=%My Documents%\\Beta Game\\*.*\r\nPathMode=1\r\n");
    const std::string saveFolder = home("Documents/Beta Game/");
    const Files saves = {{"profile.cfg", "cfg"}, {"saves/1/a.dat", "a"}, {"saves/2/b", "b"}};
    writeFiles(saveFolder, saves);
    const QDateTime when(QDate(2019, 12, 31), QTime(23, 59, 58));
    for (const auto& [name, bytes] : saves) setModified(saveFolder + name, when);

    backupSave(305, host());
    ASSERT_EQ(commands, std::vector<QString>{"upsave|127.0.0.1|ALICE|305.zip"});
    // After a successful backup the archive stays in place; the restore below consumes it as if
    // the engine had sent it back.
    ASSERT_TRUE(fs::exists(archive()));
    fs::remove_all(home("Documents"));
    restoreSave(305, host());  // the archive came back

    EXPECT_EQ(messages, std::vector<QString>{message("1004")});
    EXPECT_EQ(filesBelow(saveFolder), saves);
    for (const auto& [name, bytes] : saves) EXPECT_EQ(modified(saveFolder + name), when) << name;
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(shownWaitTip());
}

// How each end of a save transfer the session reports reaches the guest. A request the
// engine never connected for ends the same way as one that broke.
TEST_F(GameSaves, EachEndOfASaveTransferShowsItsMessageAndClosesTheTip) {
    // Game 12's save folder is where the "restore done" case unpacks; the final check reads that
    // file.
    writeGameSave("[12]\r\nIDCSavePath=Save\\*.sav\r\n");
    const struct {
        const char* what;
        TransferKind kind;
        TransferOutcome outcome;
        std::vector<QString> messages;
    } cases[] = {
        {"backup done", TransferKind::saveBackup, TransferOutcome::completed, {message("1007")}},
        {"backup broke", TransferKind::saveBackup, TransferOutcome::failed,
         {message("1002", "2")}},
        {"backup, no connection", TransferKind::saveBackup, TransferOutcome::noConnection,
         {message("1002", "2")}},
        {"restore, no connection", TransferKind::saveRestore, TransferOutcome::noConnection,
         {message("1006")}},
        {"restore not written", TransferKind::saveRestore, TransferOutcome::writeFailed,
         {message("1005", "1")}},
        {"restore done", TransferKind::saveRestore, TransferOutcome::completed,
         {message("1004")}},
        {"a file transfer is not the saves'", TransferKind::fileUpload,
         TransferOutcome::noConnection, {}},
    };
    // The archive and tip are set up anew for each case because every save ending removes both. A
    // file-upload ending leaves them, and tip.close() clears the tip for the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearRecords();
        writeArchive({{"a.sav", "restored"}});
        tip.open(QStringLiteral("..."));
        saveTransferEnded(c.kind, c.outcome, QStringLiteral("12"), host());
        EXPECT_EQ(messages, c.messages);
        const bool saves = c.kind != TransferKind::fileUpload;
        EXPECT_EQ(shownWaitTip() == nullptr, saves);
        EXPECT_EQ(fs::exists(archive()), !saves);
        tip.close();
    }
    EXPECT_EQ(readFile(driveD("Games/Alpha/Save/a.sav")), "restored");
}

// The restore request carries the id as given, so 70000 is not cut short. While the request waits
// for the engine, the tip stays up. A failed send is recorded with mode 2, closes the tip and
// shows message 1006.
TEST_F(GameSaves, ARestoreThatIsNotSentClosesTheTipAndSaysSo) {
    requestRestore(70000, host());
    EXPECT_EQ(commands, std::vector<QString>{"downsave|127.0.0.1|ALICE|70000"});
    EXPECT_TRUE(shownWaitTip());
    EXPECT_TRUE(messages.empty());

    clearRecords();
    sendSucceeds = false;
    requestRestore(7, host());
    EXPECT_EQ(modes, std::vector<int>{2});
    EXPECT_FALSE(shownWaitTip());
    EXPECT_EQ(messages, std::vector<QString>{message("1006")});
}

}  // namespace
}  // namespace ravizo::client
