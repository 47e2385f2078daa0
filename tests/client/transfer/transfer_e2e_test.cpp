// The client's transfer code against the real engine, both on 127.0.0.1: uploads from a
// picked folder, picked files and a drop, the download of what was uploaded, the size check,
// a cancel, an engine killed in the middle, the game-save archive both ways, and a
// game-save request handed over while a download waits or runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QLabel>
#include <QToolButton>
#include <filesystem>

#include "client/net/clientsettings.h"
#include "client/saves/localrequest.h"
#include "client/session/transferamount.h"
#include "client/util/zip_archive.h"
#include "client/session/uploadlist.h"
#include "client_side.h"
#include "qt_gtest.h"
#include "qtwait.h"
#include "support/engine_process.h"
#include "support/temp_dir.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;
using client::TransferKind;
using client::TransferOutcome;

const std::string kSettings =
    "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";

class TransferE2E : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.start());
        ASSERT_TRUE(registerAndLogin("ALICE", "secret-pass"));
        ASSERT_TRUE(client_.listening());
        disk_ = engine_.storageRoot() + "ALICE/Disk";
        ASSERT_TRUE(fs::is_directory(disk_));
    }

    // Runs one transfer started by `request` and returns how it finished.
    std::optional<FinishedTransfer> transfer(const std::function<bool()>& request,
                                             int timeoutMs = 60000) {
        if (!request()) return std::nullopt;
        return client_.nextFinished(timeoutMs);
    }

    static void expectDone(const std::optional<FinishedTransfer>& done, TransferKind kind) {
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->kind, kind);
        EXPECT_TRUE(done->completed())
            << "outcome " << static_cast<int>(done->outcome) << ": " << done->detail.toStdString();
    }

    EngineProcess engine_{kSettings};
    ClientSide client_;
    TempDir local_;
    std::string disk_;
};

// The folder the tree test uploads: Chinese names, an empty sub-folder, a 0-byte file, a
// file of 51,202 bytes ending in "ok" and a 30 MB file.
std::map<std::string, std::string> makeTree(const std::string& root) {
    const std::map<std::string, std::string> files = {
        {"空文件.txt", ""},
        {"旅行/照片 一.bin", patternBytes(51202, "ok")},
        {"旅行/深/大文件.bin", patternBytes(30u << 20)},
        {"旅行/深/更深/小.txt", "小文件"},
        {"两字节", "ok"},
    };
    for (const auto& [name, bytes] : files) writeFile(root + "/" + name, bytes);
    fs::create_directories(root + "/旅行/空的");
    return files;
}

TEST_F(TransferE2E, AFolderTreeGoesUpAndComesBackByteForByte) {
    const std::string source = local_ / "相册";
    makeTree(source);
    std::map<std::string, std::string> expected = treeBelow(source);
    expected.erase("旅行/空的");  // only files travel

    expectDone(transfer([&] { return client_.session().uploadPicked(clientPath(source) + u'\\'); }),
               TransferKind::fileUpload);
    EXPECT_EQ(treeBelow(disk_ + "/相册"), expected);
    EXPECT_EQ(client_.session().pending().kind, TransferKind::none);
    // The end of the upload asks for the listing again, and it shows the new folder.
    ASSERT_TRUE(waitUntil([&] { return !client_.listings.empty(); }));
    EXPECT_EQ(client_.listings.back(), QStringLiteral("dirlist|*相册|1*"));
    EXPECT_TRUE(client_.mainWindow().isEnabled());
    EXPECT_EQ(ClientSide::progressWindow(), nullptr);

    const std::string target = local_ / "下载";
    fs::create_directories(target);
    expectDone(transfer([&] {
                   return client_.session().requestDownload({QStringLiteral("相册")},
                                                            clientPath(target) + u'\\');
               }),
               TransferKind::fileDownload);
    EXPECT_EQ(treeBelow(target + "/相册"), expected);
    EXPECT_EQ(treeBelow(target).size(), expected.size() + 1);  // no leftovers beside it
    EXPECT_EQ(client_.session().pending().kind, TransferKind::none);
    EXPECT_TRUE(client_.messages.empty());
}

TEST_F(TransferE2E, PickedFilesAndADropLandInTheCurrentFolder) {
    client_.session().setCurrentPath(QStringLiteral("\\收件箱\\"));
    const std::string picked = local_ / "picked";
    writeFile(picked + "/一.txt", "one");
    writeFile(picked + "/二.txt", patternBytes(70000));
    writeFile(picked + "/not picked.txt", "stays");
    const QString pickedText = clientPath(picked) + QChar(0) + QStringLiteral("一.txt") + QChar(0) +
                               QStringLiteral("二.txt");
    expectDone(transfer([&] { return client_.session().uploadPicked(pickedText); }), TransferKind::fileUpload);

    // A file dropped with its sibling folder: the file under its bare name, the folder's
    // files under the folder's name.
    const std::string dropped = local_ / "dropped";
    writeFile(dropped + "/single.txt", "single");
    writeFile(dropped + "/文件夹/a.txt", "a");
    writeFile(dropped + "/文件夹/子/b.txt", "b");
    writeFile(dropped + "/left alone.txt", "not dropped");
    expectDone(transfer([&] {
                   return client_.session().uploadDropped(
                       {QString::fromStdString(dropped + "/single.txt"),
                        QString::fromStdString(dropped + "/文件夹/")});
               }),
               TransferKind::fileUpload);

    const std::map<std::string, std::string> expected = {
        {"一.txt", "one"},     {"二.txt", patternBytes(70000)},
        {"single.txt", "single"}, {"文件夹", "folder"},
        {"文件夹/a.txt", "a"}, {"文件夹/子", "folder"},
        {"文件夹/子/b.txt", "b"},
    };
    EXPECT_EQ(treeBelow(disk_ + "/收件箱"), expected);
}

TEST_F(TransferE2E, AnUploadAboveTheFreeSpaceIsRefusedAndNothingIsSent) {
    const std::string file = local_ / "one mebibyte.bin";
    writeFile(file, patternBytes(1 << 20));
    struct Case {
        float freeSpace;
        bool accepted;
    };
    // Equal is accepted; anything above the free space is refused.
    for (const Case& c : {Case{0.99f, false}, Case{0.0f, false}, Case{1.0f, true}}) {
        SCOPED_TRACE(c.freeSpace);
        client_.session().setFreeSpace(c.freeSpace);
        client_.messages.clear();
        const int connectionsBefore = client_.connectionRequests;
        ASSERT_EQ(client_.session().uploadPicked(clientPath(file)), c.accepted);
        if (c.accepted) {
            expectDone(client_.nextFinished(), TransferKind::fileUpload);
            EXPECT_TRUE(client_.messages.empty());
            EXPECT_EQ(readFile(disk_ + "/one mebibyte.bin"), patternBytes(1 << 20));
            continue;
        }
        ASSERT_EQ(client_.messages.size(), 1u);
        EXPECT_EQ(client_.messages[0].text, QStringLiteral("要上传的文件超过了磁盘的剩余空间，无法上传！"));
        EXPECT_EQ(client_.messages[0].title, QStringLiteral("个人磁盘"));
        EXPECT_EQ(client_.messages[0].icon, client::MessageIcon::Information);
        EXPECT_EQ(client_.session().pending().kind, TransferKind::none);
        // No request went out: the command socket never sent a datagram, no engine called.
        EXPECT_TRUE(client_.channel().socket().lastDatagramTarget().isNull());
        pumpEvents(1000);
        EXPECT_EQ(client_.connectionRequests, connectionsBefore);
        EXPECT_FALSE(fs::exists(disk_ + "/one mebibyte.bin"));
    }
}

TEST_F(TransferE2E, ClosingTheProgressWindowEndsTheUploadAndRefreshesTheListing) {
    // The folder's own files go before its sub-folders', so the small file goes first.
    const std::string folder = local_ / "up";
    writeFile(folder + "/first.txt", "whole");
    writeFile(folder + "/sub/big.bin", patternBytes(400u << 20));
    ASSERT_TRUE(client_.session().uploadPicked(clientPath(folder)));
    // Once the speed shows, the big file is under way.
    QLabel* label = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget* window = ClientSide::progressWindow();
            label = window ? window->findChild<QLabel*>(QStringLiteral("Label1")) : nullptr;
            return label && label->text().contains(QStringLiteral("MB/s"));
        },
        30000));
    EXPECT_FALSE(client_.mainWindow().isEnabled());
    EXPECT_EQ(ClientSide::progressWindow()->windowTitle(), QStringLiteral("上传进度"));
    ClientSide::progressWindow()->findChild<QToolButton*>(QStringLiteral("closeButton"))->click();

    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(done->completed());
    EXPECT_FALSE(client_.session().cancelRequested());
    EXPECT_TRUE(client_.mainWindow().isEnabled());
    EXPECT_EQ(ClientSide::progressWindow(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !client_.listings.empty(); }));
    // The first file was whole and stays; the cut one is not stored at all.
    const std::map<std::string, std::string> stored = {{"first.txt", "whole"}, {"sub", "folder"}};
    EXPECT_TRUE(waitUntil([&] { return treeBelow(disk_ + "/up") == stored; }));
}

TEST_F(TransferE2E, AnEngineKilledMidDownloadLeavesTheEarlierFileInPlace) {
    writeFile(disk_ + "/big.bin", patternBytes(300u << 20));
    const std::string target = local_ / "target";
    writeFile(target + "/big.bin", "the earlier version");
    ASSERT_TRUE(client_.session().requestDownload({QStringLiteral("big.bin")}, clientPath(target)));
    // Kill the engine once the download has written some of the file.
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const auto& entry : fs::directory_iterator(target))
                if (entry.path().filename() != "big.bin" && entry.file_size() > (4u << 20))
                    return true;
            return false;
        },
        30000));
    engine_.stop();

    const auto done = client_.nextFinished(15000);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->kind, TransferKind::fileDownload);
    EXPECT_EQ(done->outcome, TransferOutcome::brokenOff);
    EXPECT_EQ(done->detail, QStringLiteral("0|1|0|-1"));
    ASSERT_EQ(client_.messages.size(), 1u);
    EXPECT_EQ(client_.messages[0].text, QStringLiteral("传输中断：1 个文件中有 0 个完整到达（0 B）。"));
    EXPECT_EQ(treeBelow(target),
              (std::map<std::string, std::string>{{"big.bin", "the earlier version"}}));
    EXPECT_EQ(client_.session().pending().kind, TransferKind::none);
    EXPECT_TRUE(client_.mainWindow().isEnabled());
}

TEST_F(TransferE2E, TheSaveArchiveGoesUpAndComesBackForTheRestore) {
    TempDir program;
    client::ClientSettings settings = client_.settings();
    settings.programFolder = clientPath(program.path());
    client_.restart(settings);
    const std::string archive = program / "SaveTmp.zip";
    const std::string bytes = patternBytes(3 * 51200 + 2, "ok");
    writeFile(archive, bytes);

    expectDone(transfer([&] { return client_.session().requestSaveBackup(123); }),
               TransferKind::saveBackup);
    EXPECT_EQ(readFile(engine_.storageRoot() + "ALICE/Save/123.zip"), bytes);
    EXPECT_FALSE(fs::exists(archive));  // sent archives are removed

    // The archive comes back whole and goes to the restore, which finds no save settings
    // for the game in this bare program folder.
    const auto restored = transfer([&] { return client_.session().requestSaveRestore(123); });
    expectDone(restored, TransferKind::saveRestore);
    EXPECT_EQ(restored->detail, QStringLiteral("123"));

    // A save the engine does not have: the restore is refused with its message.
    const auto missing = transfer([&] { return client_.session().requestSaveRestore(7); });
    ASSERT_TRUE(missing.has_value());
    EXPECT_EQ(missing->outcome, TransferOutcome::failed);
    EXPECT_FALSE(fs::exists(archive));
    EXPECT_EQ(client_.session().pending().kind, TransferKind::none);

    ASSERT_EQ(client_.messages.size(), 3u);
    EXPECT_EQ(client_.messages[0].text, QStringLiteral("游戏存档已备份到服务器！"));
    EXPECT_EQ(client_.messages[1].text, QStringLiteral("没有找到这个游戏的存档设置或存档文件！"));
    EXPECT_EQ(client_.messages[2].text, QStringLiteral("服务器上没有这个游戏的存档，或存档下载失败！"));
    for (const ShownMessage& m : client_.messages) EXPECT_EQ(m.title, QStringLiteral("个人磁盘"));
}

// "UPSAVE|12" handed over by a second process while a download waits for the engine (which
// runs on this computer too, so both connections come from 127.0.0.1) and while it runs:
// the download arrives whole and the backup runs after it.
TEST_F(TransferE2E, ASaveRequestHandedOverDuringADownloadRunsAfterIt) {
    TempDir program, saves;
    const std::map<std::string, std::string> saveFiles = {{"slot1.sav", patternBytes(70000)},
                                                          {"城/slot2.sav", "two"}};
    for (const auto& [name, bytes] : saveFiles) writeFile(saves / name, bytes);
    writeFile(program / "Data/GameSave.ini",
              "[12]\r\nIDCSavePath=" + clientPath(saves.path()).toStdString() +
                  "\\*.*\r\nPathMode=1\r\n");
    client::ClientSettings settings = client_.settings();
    settings.programFolder = clientPath(program.path());
    client_.restart(settings);
    const std::string stored = engine_.storageRoot() + "ALICE/Save/12.zip";

    for (const bool running : {false, true}) {
        SCOPED_TRACE(running ? "while it runs" : "while it waits for the engine");
        fs::remove(stored);
        client_.messages.clear();
        const std::string bytes = patternBytes(running ? 64u << 20 : 200000, "ok");
        writeFile(disk_ + "/big.bin", bytes);
        const std::string target = local_ / (running ? "running" : "waiting");
        fs::create_directories(target);
        // A stopped engine holds the request (waiting) or its next frame (running).
        if (!running) {
            ASSERT_EQ(::kill(engine_.pid(), SIGSTOP), 0);
        }
        ASSERT_TRUE(
            client_.session().requestDownload({QStringLiteral("big.bin")}, clientPath(target)));
        if (running) {
            ASSERT_TRUE(waitUntil([&] { return client_.session().transferRunning(); }));
            ASSERT_EQ(::kill(engine_.pid(), SIGSTOP), 0);
            ASSERT_TRUE(client_.session().transferRunning());
        }
        EXPECT_TRUE(client::sendLocalSaveRequest(
            client::localSaveRequest(client::SaveRequest::Backup, 12)));
        const bool queued = waitUntil([&] { return client_.saves().waiting() == 1; }, 5000);
        ASSERT_EQ(::kill(engine_.pid(), SIGCONT), 0);
        ASSERT_TRUE(queued);
        EXPECT_EQ(client_.session().pending().kind,
                  running ? TransferKind::none : TransferKind::fileDownload);

        expectDone(client_.nextFinished(), TransferKind::fileDownload);
        // Compared once the backup is over: reading 64 MiB here would hold up the event loop
        // that must take the engine's connection for the backup.
        expectDone(client_.nextFinished(), TransferKind::saveBackup);
        EXPECT_TRUE(treeBelow(target) == (std::map<std::string, std::string>{{"big.bin", bytes}}))
            << "the download did not arrive byte for byte";
        TempDir unpacked;
        ASSERT_TRUE(client::unzipTo(clientPath(unpacked.path()), clientPath(stored)));
        EXPECT_EQ(treeBelow(unpacked.path()),
                  (std::map<std::string, std::string>{{"slot1.sav", saveFiles.at("slot1.sav")},
                                                      {"城", "folder"},
                                                      {"城/slot2.sav", "two"}}));
        ASSERT_EQ(client_.messages.size(), 1u);
        EXPECT_EQ(client_.messages[0].text, QStringLiteral("游戏存档已备份到服务器！"));
        EXPECT_EQ(client_.saves().waiting(), 0);
        EXPECT_FALSE(fs::exists(program / "SaveTmp.zip"));
    }
}

}  // namespace
}  // namespace ravizo::testing
