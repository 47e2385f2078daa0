// A user's things on their way between two café PCs: on PC A the interactive client (in
// this process: its real start-up, login window and disk browser) is logged in to the real
// engine, and second Disk.dll processes started with verbs hand it a game-save backup
// ("UPSAVE|n"; the engine fetches and stores the archive) or change favourites and habits
// on the engine. PC B (another program folder, another home, another virtual disk) then
// logs in: "DOWNSAVE|n" restores the saves there, and the login fetches the rest.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDateTime>
#include <QLineEdit>
#include <QPointer>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/app/startup.h"
#include "client/app/windowcontrol.h"
#include "client/language/mlanguage.h"
#include "client/net/clientsettings.h"
#include "client/saves/savefolder.h"
#include "client/session/clientsession.h"
#include "client/ui/login.h"
#include "client/ui/mavrel.h"
#include "client/ui/messages.h"
#include "client/util/api.h"
#include "client/util/zip_archive.h"
#include "common/profile.h"
#include "file_times.h"
#include "qtwait.h"
#include "save_fixture.h"
#include "scratch_client.h"
#include "support/engine_process.h"

namespace {

using ravizo::client::clientLanguage;

namespace fs = std::filesystem;
using ravizo::client::Login;
using ravizo::client::Mavrel;
using ravizo::testing::EngineProcess;
using ravizo::testing::filesBelow;
using ravizo::testing::modified;
using ravizo::testing::setModified;
using ravizo::testing::ScratchClient;
using ravizo::testing::TempDir;
using ravizo::testing::waitUntil;
using ravizo::testing::writeFile;

using Files = std::map<std::string, std::string>;

const char kUser[] = "ALICE";
// Far beyond what any step takes on an idle machine; a loaded one (a second client process
// starting, the engine's workers) can take many seconds.
constexpr int kDeadlineMs = 60000;
const char kPassword[] = "secret";

// One café PC: a client folder with the café's game database and tables, its own user
// (home folder, settings) and its own folder standing for the virtual disk D:.
struct CafePc {
    CafePc() {
        writeFile(client.file("Server.ini"), "[SYSTEM]\r\nIP=127.0.0.1\r\n");
        fs::copy_file(std::string(SAVES_FIXTURES) + "/ZarUdaVuru.mdb",
                      client.file("Data/ZarUdaVuru.mdb"));
        writeFile(client.file("Data/Client.ini"), "[PCGroup]\r\n" +
                                                      ravizo::client::computerName().toStdString() +
                                                      "=CAFE\r\n[GroupDisk]\r\nCAFE=GAMES|\r\n");
        writeFile(client.file("Data/Vdisk.ini"),
                  "[VDISKGAMES]\r\nLODRIVE=D\r\nREDRIVE=" + driveD.path() + "\r\n");
        // Game 12 is installed at D:\Games\Alpha\ (the database), its saves below it; game
        // 305's saves are in the user's documents.
        writeFile(client.file("Data/GameSave.ini"),
                  "[12]\r\nIDCSavePath=Save\\*.sav\r\n"
                  "[305]\r\nLocSavePath=%My Documents%\\Beta Game\\*.*\r\nPathMode=1\r\n");
    }

    std::string alphaSaves() const { return driveD / "Games/Alpha/Save/"; }
    std::string betaSaves() const { return home + "/Documents/Beta Game/"; }
    std::string archive() const { return client.file("SaveTmp.zip"); }

    ScratchClient client;
    TempDir driveD;
    std::string home;  // known once the PC's user is in use
};

class SaveChain : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine.start());
        ASSERT_EQ(ravizo::testing::request(std::string("userreg|") + kUser + "|" + kPassword),
                  "userregok");
    }

    void TearDown() override { logOut(); }

    // The interactive client of `pc` as a real start makes it, logged in through its login
    // window; true once the disk browser is up and listening for the engine.
    bool logIn(CafePc& pc) {
        pc.client.useUser();
        pc.home = getenv("HOME");
        ravizo::client::ClientSettings settings;
        settings.programFolder = QString::fromStdString(pc.client.clientFolder());
        instance = ravizo::client::runStartup(QString(), settings);
        if (!instance || !instance->serving()) return false;
        auto* login = new Login(clientLanguage(), settings);
        login->setMessageHandler([this](const ravizo::client::MessageRequest& request) {
            messages.push_back(request.text);
            return ravizo::client::MessageAnswer::Ok;
        });
        QObject::connect(login, &Login::mainWindowOpened, [this](Mavrel* m) {
            mavrel = m;
            // As the client's start wires it: a second process's favourites and habits go out
            // under this client's login key.
            instance->setRequestHandler([browser = QPointer(m)](const QString& line) {
                return browser ? browser->takeLocalRequest(line) : std::optional<QString>();
            });
        });
        login->load();
        login->findChild<QLineEdit*>(QStringLiteral("Text1"))->setText(QString::fromLatin1(kUser));
        login->findChild<QLineEdit*>(QStringLiteral("Text2"))->setText(QString::fromLatin1(kPassword));
        login->findChild<QAbstractButton*>(QStringLiteral("Command1"))->click();
        return waitUntil([&] {
            return mavrel && mavrel->isVisible() && mavrel->session() &&
                   !mavrel->session()->localAddress().isEmpty();
        }, kDeadlineMs);
    }

    void logOut() {
        if (mavrel) mavrel->unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        instance.reset();
    }

    // Starts the verb as a second process of `pc` and lets the interactive client work
    // until that process has ended and, for a game save, a message has been shown.
    bool runVerb(CafePc& pc, const std::string& verb) {
        messages.clear();
        const pid_t pid = pc.client.start({verb});
        if (pid <= 0) return false;
        const bool ended = waitUntil([&] { return !pc.client.running(pid); }, kDeadlineMs);
        if (verb.find("SAVE|") == std::string::npos) return ended;
        return ended && waitUntil([&] { return !messages.empty(); }, kDeadlineMs);
    }

    std::string storedArchive(int game) const {
        return engine.storageRoot() + kUser + "/Save/" + std::to_string(game) + ".zip";
    }

    EngineProcess engine{"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n"};
    CafePc pcA, pcB;  // outlive the client that runs in them
    std::unique_ptr<ravizo::client::InstanceServer> instance;
    QPointer<Mavrel> mavrel;
    std::vector<QString> messages;
};

std::string tapwell(const CafePc& pc, const char* section, const char* key) {
    return ravizo::profile::get(pc.client.file("Data/Tapwell.ini"), section, key);
}

QString message(const char* key) {
    return clientLanguage().getLang(QStringLiteral("Message"), QLatin1String(key));
}

TEST_F(SaveChain, SavesBackedUpOnOnePcComeBackOnAnotherWithTheirFoldersAndTimes) {
    const QDateTime when(QDate(2020, 2, 29), QTime(13, 14, 16));
    const Files alpha = {{"slot1.sav", "slot one"},
                         {"old.sav/slot0.sav", "an older slot"},
                         {"old.sav/deep.sav/slotX.sav", "deeper still"}};
    const Files beta = {{"profile.cfg", "cfg"}, {"saves/1/a.dat", "a"}, {"saves/2/empty", ""}};

    ASSERT_TRUE(logIn(pcA));
    for (const auto& [name, bytes] : alpha) writeFile(pcA.alphaSaves() + name, bytes);
    writeFile(pcA.alphaSaves() + "notes.txt", "not a save");
    for (const auto& [name, bytes] : beta) writeFile(pcA.betaSaves() + name, bytes);
    for (const auto& files : {std::pair{pcA.alphaSaves(), alpha}, std::pair{pcA.betaSaves(), beta}})
        for (const auto& [name, bytes] : files.second) setModified(files.first + name, when);

    for (int game : {12, 305}) {
        SCOPED_TRACE(game);
        ASSERT_TRUE(runVerb(pcA, "UPSAVE|" + std::to_string(game)));
        EXPECT_EQ(messages, std::vector<QString>{message("1007")});
        // The client is done once its end frame left; the engine renames the archive into
        // place when that frame arrives, which a loaded machine can make later.
        EXPECT_TRUE(waitUntil([&] { return fs::exists(storedArchive(game)); }, kDeadlineMs));
        EXPECT_FALSE(fs::exists(pcA.archive()));
    }
    // Only the files that match the pattern went into game 12's archive.
    TempDir unpacked;
    ASSERT_TRUE(ravizo::client::unzipTo(QString::fromStdString(unpacked.path()),
                                        QString::fromStdString(storedArchive(12))));
    EXPECT_EQ(filesBelow(unpacked.path()), alpha);
    logOut();

    ASSERT_TRUE(logIn(pcB));
    writeFile(pcB.alphaSaves() + "slot1.sav", "this PC's own slot, replaced");
    for (int game : {12, 305}) {
        SCOPED_TRACE(game);
        ASSERT_TRUE(runVerb(pcB, "DOWNSAVE|" + std::to_string(game)));
        EXPECT_EQ(messages, std::vector<QString>{message("1004")});
        EXPECT_FALSE(fs::exists(pcB.archive()));
    }
    EXPECT_EQ(filesBelow(pcB.alphaSaves()), alpha);
    EXPECT_EQ(filesBelow(pcB.betaSaves()), beta);
    for (const auto& files : {std::pair{pcB.alphaSaves(), alpha}, std::pair{pcB.betaSaves(), beta}})
        for (const auto& [name, bytes] : files.second)
            EXPECT_EQ(modified(files.first + name), when) << name;

    // A game the engine keeps no archive of: "nofile", and the save folder stays as it was.
    ASSERT_TRUE(runVerb(pcB, "DOWNSAVE|7"));
    EXPECT_EQ(messages, std::vector<QString>{message("1006")});
    EXPECT_FALSE(fs::exists(pcB.archive()));
}

TEST_F(SaveChain, FavouritesAndHabitsSetOnOnePcAreFetchedAtTheLoginOnAnother) {
    writeFile(pcA.client.file("Data/Tapwell.ini"),
              "[UserHabit]\r\nIME=pinyin|wubi\r\nURL=http://a.example/|http://b.example/\r\n");
    ASSERT_TRUE(logIn(pcA));
    // The login fetches the engine's favourites (none yet) into the file; a reply that a
    // loaded machine delays would otherwise overwrite what the verbs store.
    ASSERT_TRUE(waitUntil([&] {
        return ravizo::testing::readFile(pcA.client.file("Data/Tapwell.ini")).find("IDLIST=") !=
               std::string::npos;
    }, kDeadlineMs));
    for (const char* verb : {"ADDLOVEGAME|12", "ADDLOVEGAME|305", "DELLOVEGAME|12", "UPHABIT"})
        ASSERT_TRUE(runVerb(pcA, verb)) << verb;
    EXPECT_EQ(tapwell(pcA, "LOVEGAME", "IDLIST"), "305|");
    // Datagrams of the second processes carry no answer; wait until the engine has stored them
    // all (the two habits go in separate datagrams, in no promised order). Read from its file:
    // the login's binding holds a login key, so a request from this test would not be served.
    const std::string stored = engine.storageRoot() + kUser + "/SYSTEM.INI";
    ASSERT_TRUE(waitUntil([&] {
        return !ravizo::profile::get(stored, "IME", "IMELIST").empty() &&
               !ravizo::profile::get(stored, "URL", "URLLIST").empty() &&
               ravizo::profile::get(stored, "LOVEGAME", "IDLIST") == "305|";
    }, kDeadlineMs));
    logOut();

    ASSERT_TRUE(logIn(pcB));
    // The login's replies land in any order.
    EXPECT_TRUE(waitUntil([&] { return !tapwell(pcB, "UserHabit", "URL").empty(); }, kDeadlineMs));
    EXPECT_TRUE(waitUntil([&] { return tapwell(pcB, "LOVEGAME", "IDLIST") == "305|"; }, kDeadlineMs))
        << tapwell(pcB, "LOVEGAME", "IDLIST");
    EXPECT_EQ(tapwell(pcB, "UserHabit", "IME"), "pinyin|wubi");
    EXPECT_EQ(tapwell(pcB, "UserHabit", "URL"), "http://a.example/|http://b.example/");
}

}  // namespace
