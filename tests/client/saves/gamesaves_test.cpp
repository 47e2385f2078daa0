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
#include "save_fixture.h"

namespace disk {
namespace {

namespace fs = std::filesystem;
using ravizo::client::waitTipWindow;
using ravizo::testing::clientPath;
using ravizo::testing::filesBelow;
using ravizo::testing::modified;
using ravizo::testing::setModified;
using ravizo::testing::SaveFixture;
using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

using Files = std::map<std::string, std::string>;

QString qPath(const std::string& path) { return QString::fromStdString(path); }

// The archive's contents, unpacked into a scratch folder.
Files archiveContents(const std::string& archive) {
    TempDir out;
    EXPECT_TRUE(UnzipTo(qPath(out.path()), qPath(archive)));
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
        ASSERT_TRUE(ZipFiles(clientPath(source.path()), paths, qPath(archive())));
    }
    void clearRecords() {
        commands.clear();
        modes.clear();
        messages.clear();
    }
};

const Files kAlphaSaves = {
    {"a.sav", "slot a"},
    {"b.txt", "notes"},
    {"old.sav/c.sav", "slot c"},
    {"old.sav/c.txt", "old notes"},
    {"other/d.sav", "not in a matching folder"},
};

TEST_F(GameSaves, BackupPacksOnlyTheMatchingFilesAndAsksTheEngineToFetchThem) {
    writeGameSave("[12]\r\nIDCSavePath=Save\\*.sav\r\nLocSavePath=Wrong\\*.*\r\n");
    writeFiles(driveD("Games/Alpha/Save/"), kAlphaSaves);

    BackupSave(12, host());
    EXPECT_EQ(commands, std::vector<QString>{"upsave|127.0.0.1|ALICE|12.zip"});
    EXPECT_EQ(modes, std::vector<int>{SendSaveArchiveMode});
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(waitTipWindow()) << "the tip stays up until the archive has gone out";
    EXPECT_EQ(archiveContents(archive()), (Files{{"a.sav", "slot a"}, {"old.sav/c.sav", "slot c"}}));
}

TEST_F(GameSaves, ABackupThatCannotBeMadeEndsWithItsMessage) {
    writeGameSave(
        "[12]\r\nIDCSavePath=Save\\*.sav\r\n[305]\r\nIDCSavePath=Save\\*.*\r\n"
        "[99]\r\nIDCSavePath=Save\\*.*\r\n[20]\r\nIDCSavePath=\r\n");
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
        {"send fails", 12, {{"a.sav", "x"}}, false, {}, {SendSaveArchiveMode, NoSaveTransfer}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearRecords();
        fs::remove_all(driveD("Games"));
        writeFiles(driveD("Games/Alpha/Save/"), c.saves);
        sendSucceeds = c.sendSucceeds;

        BackupSave(c.game, host());
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(commands.size(), c.sendSucceeds ? 0u : 1u);
        EXPECT_FALSE(fs::exists(archive()));
        EXPECT_FALSE(waitTipWindow());
    }
}

TEST_F(GameSaves, ASaveFileThatCannotBeReadLeavesNoArchive) {
    writeGameSave("[12]\r\nIDCSavePath=Save\\*.sav\r\n");
    writeFiles(driveD("Games/Alpha/Save/"), {{"a.sav", "x"}});
    fs::create_symlink(driveD("nowhere"), driveD("Games/Alpha/Save/b.sav"));

    BackupSave(12, host());
    EXPECT_EQ(messages, std::vector<QString>{message("1002")});
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(modes.empty());
    EXPECT_FALSE(fs::exists(archive()));
    for (const auto& entry : fs::directory_iterator(file("")))  // no half-written archive
        EXPECT_EQ(entry.path().filename().string().find("SaveTmp"), std::string::npos);
    EXPECT_FALSE(waitTipWindow());
}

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
    ASSERT_TRUE(ZipFiles(clientPath(source.path()),
                         {clientPath(source / "slot1.sav")}, qPath(archive())));
    RestoreSave(7, host());
    EXPECT_EQ(modified(saveFolder + "slot1.sav"), when);

    writeArchive(saves);
    RestoreSave(7, host());
    EXPECT_EQ(messages, (std::vector<QString>{message("1004"), message("1004")}));
    Files expected = saves;
    expected["keep.txt"] = "untouched";
    EXPECT_EQ(filesBelow(saveFolder), expected);
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(waitTipWindow());
}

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
    writeFiles(driveD("Games/Alpha/Save/"), {{"slot1.sav", "mine"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearRecords();
        if (c.damagedArchive)
            writeFile(archive(), "PK\x03\x04 not really");
        else
            writeArchive({{"slot1.sav", "from the server"}});
        ravizo::client::openWaitTip(message("1008"));

        RestoreSave(c.game, host());
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(filesBelow(driveD()), (Files{{"Games/Alpha/Save/slot1.sav", "mine"}}));
        EXPECT_TRUE(filesBelow(home()).empty());
        EXPECT_FALSE(fs::exists(archive()));
        EXPECT_FALSE(waitTipWindow());
        EXPECT_TRUE(commands.empty());
    }
}

TEST_F(GameSaves, APatternWithAPrefixRestoresIntoTheFolderItWasPackedFrom) {
    writeGameSave("[12]\r\nIDCSavePath=Save\\slot*.sav\r\n");
    const std::string saveFolder = driveD("Games/Alpha/Save/");
    writeFiles(saveFolder, {{"slot1.sav", "one"}, {"profile.sav", "not a slot"}});

    BackupSave(12, host());
    ASSERT_EQ(archiveContents(archive()), (Files{{"slot1.sav", "one"}}));
    fs::remove(saveFolder + "slot1.sav");
    RestoreSave(12, host());
    EXPECT_EQ(filesBelow(saveFolder), (Files{{"profile.sav", "not a slot"}, {"slot1.sav", "one"}}));
}

TEST_F(GameSaves, DocumentsSavesGoToTheServerAndComeBackWithTheirTimes) {
    writeGameSave("[305]\r\nLocSavePath=%My Documents%\\Beta Game\\*.*\r\nPathMode=1\r\n");
    const std::string saveFolder = home("Documents/Beta Game/");
    const Files saves = {{"profile.cfg", "cfg"}, {"saves/1/a.dat", "a"}, {"saves/2/b", "b"}};
    writeFiles(saveFolder, saves);
    const QDateTime when(QDate(2019, 12, 31), QTime(23, 59, 58));
    for (const auto& [name, bytes] : saves) setModified(saveFolder + name, when);

    BackupSave(305, host());
    ASSERT_EQ(commands, std::vector<QString>{"upsave|127.0.0.1|ALICE|305.zip"});
    ASSERT_TRUE(fs::exists(archive()));
    fs::remove_all(home("Documents"));
    RestoreSave(305, host());  // the archive came back

    EXPECT_EQ(messages, std::vector<QString>{message("1004")});
    EXPECT_EQ(filesBelow(saveFolder), saves);
    for (const auto& [name, bytes] : saves) EXPECT_EQ(modified(saveFolder + name), when) << name;
    EXPECT_FALSE(fs::exists(archive()));
    EXPECT_FALSE(waitTipWindow());
}

TEST_F(GameSaves, ARequestTheEngineNeverAnswersIsGivenUpAndBlocksNothing) {
    writeGameSave("[12]\r\nIDCSavePath=Save\\*.sav\r\n");
    writeFiles(driveD("Games/Alpha/Save/"), {{"a.sav", "x"}});
    bool pending = true;
    SaveHost waiting = host();
    waiting.saveTransferPending = [&pending] { return pending; };
    waiting.engineConnectTimeoutMs = 50;

    const struct {
        const char* what;
        bool backup;
        bool engineConnects;
        std::vector<QString> messages;
        std::vector<int> modes;
    } cases[] = {
        {"backup, no connection", true, false, {message("1002", "2")},
         {SendSaveArchiveMode, NoSaveTransfer}},
        {"restore, no connection", false, false, {message("1006")},
         {ReceiveSaveArchiveMode, NoSaveTransfer}},
        {"backup, the engine connected", true, true, {}, {SendSaveArchiveMode}},
        {"restore, the engine connected", false, true, {}, {ReceiveSaveArchiveMode}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        clearRecords();
        pending = true;
        if (c.backup)
            BackupSave(12, waiting);
        else
            RequestRestore(12, waiting);
        ASSERT_EQ(commands.size(), 1u);
        EXPECT_TRUE(waitTipWindow());
        // The transfer code takes over once the engine connects; the mode is its to clear.
        if (c.engineConnects) {
            pending = false;
            ravizo::testing::pumpEvents(200);  // the time-out passes and must do nothing
        } else {
            EXPECT_TRUE(ravizo::testing::waitUntil([&] { return !messages.empty(); }, 10000));
        }
        EXPECT_EQ(messages, c.messages);
        EXPECT_EQ(modes, c.modes);
        EXPECT_EQ(waitTipWindow() != nullptr, c.engineConnects);
        EXPECT_EQ(fs::exists(archive()), c.backup && c.engineConnects);
        ravizo::client::closeWaitTip();
        fs::remove(archive());
    }

    // Only the latest request's time-out counts: an earlier one finds itself stale. Timers
    // of one length fire in the order they were started, so once the second request has
    // given up the first one's time-out has been and gone.
    clearRecords();
    pending = true;
    RequestRestore(12, waiting);
    RequestRestore(12, waiting);
    EXPECT_TRUE(ravizo::testing::waitUntil([&] { return !messages.empty(); }, 10000));
    ravizo::testing::pumpEvents(100);
    EXPECT_EQ(messages, std::vector<QString>{message("1006")});
}

TEST_F(GameSaves, RestoreRequestSetsTheModeBeforeItAsksTheEngine) {
    SaveHost recording = host();
    recording.sendCommand = [this](const QString& text) {
        EXPECT_EQ(modes, std::vector<int>{ReceiveSaveArchiveMode});
        commands.push_back(text);
        return sendSucceeds;
    };
    RequestRestore(70000, recording);
    EXPECT_EQ(commands, std::vector<QString>{"downsave|127.0.0.1|ALICE|70000"});
    EXPECT_TRUE(waitTipWindow());

    clearRecords();
    sendSucceeds = false;
    RequestRestore(7, recording);
    EXPECT_EQ(modes, (std::vector<int>{ReceiveSaveArchiveMode, NoSaveTransfer}));
    EXPECT_FALSE(waitTipWindow());
    EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace disk
