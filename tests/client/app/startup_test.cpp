// The start-up run in this process for one scratch user: the language-file failure and
// the settings it reads. The two-process behaviour is in instance_test.cpp.
#include "client/app/startup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>

#include "client/app/loginrecord.h"
#include "client/app/windowcontrol.h"
#include "client/language/mlanguage.h"
#include "client/net/clientsettings.h"
#include "common/profile.h"
#include "qt_gtest.h"
#include "scratch_client.h"

namespace {

using ravizo::client::clientLanguage;

namespace fs = std::filesystem;
using ravizo::client::ClientSettings;
using ravizo::testing::ScratchClient;
using ravizo::testing::writeFile;

// Holds the last message box the poll timer saw, plus how many boxes it dismissed in all.
struct SeenMessage {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int boxes = 0;
};

// Runs the start-up for `commandLine` in `client`'s folder, noting and dismissing every
// message box it shows. `settings` gets what the start-up read.
std::unique_ptr<ravizo::client::InstanceServer> startClient(const ScratchClient& client,
                                                            const QString& commandLine,
                                                            SeenMessage* seen,
                                                            ClientSettings* settings = nullptr) {
    ClientSettings read;
    ClientSettings& out = settings ? *settings : read;
    // `out` is reset so nothing from an earlier run carries over, then given the backslash form of
    // the program folder, as the client settings hold it.
    out = {};
    out.programFolder = QString::fromStdString(client.clientFolder());
    // A message box runs its own event loop inside runStartup. This 10 ms timer fires within that
    // loop and accepts the box, so the start-up can go on without a user. `seen` must not be null.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [seen] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            seen->title = box->windowTitle();
            seen->text = box->text();
            seen->icon = box->icon();
            ++seen->boxes;
            box->accept();
        }
    });
    poll.start(10);
    // The test expects a null result when the start-up ends early, as on a language error or when
    // another client holds the instance lock.
    return ravizo::client::runStartup(commandLine, out);
}

TEST(Startup, UnreadableLanguageFileIsReportedAndEndsTheStart) {
    struct Case {
        const char* what;
        void (*prepare)(const ScratchClient&);
    } cases[] = {
        {"no CONFIG.INI", [](const ScratchClient& c) { fs::remove(c.file("Data/CONFIG.INI")); }},
        {"named file missing",
         [](const ScratchClient& c) {
             writeFile(c.file("Data/CONFIG.INI"), "[SYSTEM]\r\nLANGUAGE=Klingon\r\n");
         }},
        {"empty file",
         [](const ScratchClient& c) { writeFile(c.file("LANGUAGE/English.lng"), ""); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchClient client;
        client.useUser();
        c.prepare(client);
        // Written before the start so the checks below can show it was not cleared.
        writeFile(client.file("Data/Tapwell.ini"), "[LOVEGAME]\r\nIDLIST=3|\r\n");

        SeenMessage seen;
        EXPECT_FALSE(startClient(client, QString(), &seen));
        EXPECT_EQ(seen.boxes, 1);
        EXPECT_EQ(seen.title, "Message");
        EXPECT_EQ(seen.text, "Read Language File Error!");
        EXPECT_EQ(seen.icon, QMessageBox::Information);
        // It ended before it took the client's place or cleared anything.
        EXPECT_TRUE(client.runtimeFolderEmpty());
        EXPECT_FALSE(ravizo::client::readLoginRecord());
        EXPECT_EQ(ravizo::profile::get(client.file("Data/Tapwell.ini"), "LOVEGAME", "IDLIST"),
                  "3|");
    }
}

// The pickers and standard buttons are Qt's: they speak the client's language only with
// Qt's own translations loaded.
TEST(Startup, QtsOwnTextsFollowTheClientsLanguage) {
    // Looked up fresh after each start, so it reflects whichever Qt translations are loaded at
    // that moment.
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    // Chinese comes again after English, to show that switching replaces the loaded translations
    // rather than only adding to them.
    for (const char* language : {"Chinese", "English", "Chinese"}) {
        SCOPED_TRACE(language);
        ScratchClient client;
        client.useUser();
        writeFile(client.file("Data/CONFIG.INI"),
                  std::string("[SYSTEM]\r\nLANGUAGE=") + language + "\r\n");
        SeenMessage seen;
        std::unique_ptr<ravizo::client::InstanceServer> instance =
            startClient(client, QString(), &seen);
        ASSERT_TRUE(instance);
        EXPECT_EQ(cancel(), std::string(language) == "Chinese" ? QStringLiteral("取消")
                                                               : QStringLiteral("Cancel"));
    }
    // Puts English back so later tests in this process see Qt's untranslated texts.
    ravizo::client::loadQtTranslations(QStringLiteral("English"));
}

TEST(Startup, ReadsTheSettingsBelowTheProgramFolder) {
    for (const bool withServerIni : {true, false}) {
        SCOPED_TRACE(withServerIni ? "Server.ini" : "no Server.ini");
        ScratchClient client;
        client.useUser();
        if (withServerIni) writeFile(client.file("Server.ini"), "[SYSTEM]\r\nIP=192.0.2.7\r\n");

        SeenMessage seen;
        ClientSettings state;
        std::unique_ptr<ravizo::client::InstanceServer> instance =
            startClient(client, QString(), &seen, &state);
        ASSERT_TRUE(instance);
        EXPECT_TRUE(instance->serving());
        EXPECT_EQ(seen.boxes, 0);
        // Without Server.ini the server address is left empty.
        EXPECT_EQ(state.serverAddress, withServerIni ? "192.0.2.7" : "");
        EXPECT_EQ(state.messageTitle, "Personal Disk");  // Message/1001 of English.lng
        // The database path is built from the backslash program folder set in startClient.
        EXPECT_EQ(state.gameDbConnection, "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" +
                                              QString::fromStdString(client.clientFolder()) +
                                              "\\Data\\ZarUdaVuru.mdb");
        // The language the start-up loaded stays in the process-wide clientLanguage() after it
        // returns.
        EXPECT_EQ(clientLanguage().getLang("Login", "Caption"), "Personal Disk Login");
    }
}

TEST(Startup, AStartWhileThisProcessIsTheClientEndsAndLeavesItsFilesAlone) {
    ScratchClient client;
    client.useUser();
    SeenMessage seen;
    // `first` holds the instance lock for the rest of the test, and the user name written next
    // marks a logged-in session.
    std::unique_ptr<ravizo::client::InstanceServer> first = startClient(client, QString(), &seen);
    ASSERT_TRUE(first);
    ravizo::client::writeLoginUser(QStringLiteral("GUEST"));
    writeFile(client.file("SaveTmp.zip"), "archive under way");

    // A second start in the same process with a verb finds the lock held and ends. The archive and
    // the logged-in user stay as they were.
    EXPECT_FALSE(startClient(client, QStringLiteral("UPSAVE|4"), &seen));
    EXPECT_TRUE(fs::exists(client.file("SaveTmp.zip")));
    ASSERT_TRUE(ravizo::client::readLoginRecord());
    EXPECT_EQ(ravizo::client::readLoginRecord()->userName, "GUEST");
}

}  // namespace
