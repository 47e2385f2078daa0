// Drives the client's windows against a real engine and saves what the screen shows:
// login (both modes, and with a server that sends markup), disk browser, context menu,
// create-folder and password dialogs, the wait tip, and the browser's messages (msg_*: names
// refused, a folder not made, a delete that left entries, no answer; the last two from a
// stand-in engine in place of the real one). Run it inside its own network namespace (the
// engine takes UDP 11436, the browser TCP 11437) under Xvfb, once per language:
//   unshare -n sh -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1024x768x24"
//       ui_screenshots LANGUAGE/English.lng docs/screenshots en'
// (one line; the folder tests/client/ui/shoot.sh runs it for both languages).
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <cstdio>
#include <functional>
#include <string>

#include "client/language/mlanguage.h"
#include "client/net/clientsettings.h"
#include "client/net/waittip.h"
#include "client/ui/createfolder.h"
#include "client/ui/disklist.h"
#include "client/ui/login.h"
#include "client/ui/mavrel.h"
#include "client/ui/messages.h"
#include "client/ui/rmenu.h"
#include "client/ui/setpass.h"
#include "qtwait.h"
#include "support/engine_process.h"
#include "support/stand_in_engine.h"
#include "support/temp_dir.h"
#include "top_window.h"

using namespace ravizo::client;
using ravizo::testing::pumpEvents;
using ravizo::testing::waitUntil;

namespace {

// outFolder and suffix come from the command line and name every PNG; failures counts each fail()
// call and decides the exit code.
QString outFolder;
QString suffix;
int failures = 0;

// Only reports and counts, so one missing window or message does not stop the shots after it.
void fail(const char* what) {
    std::fprintf(stderr, "ui_screenshots: %s\n", what);
    ++failures;
}

// Saves the screen area `area` (global coordinates) as NAME_SUFFIX.png.
void shoot(const QString& name, const QRect& area) {
    // Lets pending paints and popups settle first; window id 0 grabs the screen itself, so frames
    // and menus overlapping the area are in the picture.
    pumpEvents(300);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
        0, area.x(), area.y(), area.width(), area.height());
    const QString file = outFolder + QLatin1Char('/') + name + QLatin1Char('_') + suffix +
                         QStringLiteral(".png");
    if (!shot.save(file)) fail("cannot save a screenshot");
}

// frameGeometry includes the title bar; with the default margin, a 400x300 frame at (100,100)
// becomes a 424x324 area at (88,88).
QRect around(const QWidget* window, int margin = 12) {
    return window->frameGeometry().adjusted(-margin, -margin, margin, margin);
}

// A missing control is skipped without a failure; the shot or a later wait shows what happened.
void typeInto(QWidget* window, const char* box, const QString& text) {
    auto* edit = window->findChild<QLineEdit*>(QLatin1String(box));
    if (edit) edit->setText(text);
}

void click(QWidget* window, const char* button) {
    if (auto* push = window->findChild<QAbstractButton*>(QLatin1String(button))) push->click();
}

// Saves the next modal window (a message box) as NAME_SUFFIX.png and closes it; false when
// none came within 8 s of `action`.
bool shootMessage(const QString& name, const std::function<void()>& action) {
    // saved stops a second timer tick from grabbing the same box again before reject() has closed
    // it.
    bool saved = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || saved) return;
        pumpEvents(300);
        saved = box->grab().save(outFolder + QLatin1Char('/') + name + QLatin1Char('_') + suffix +
                                 QStringLiteral(".png"));
        box->reject();
    });
    // The timer starts before action() because the action may open the box with its own modal loop
    // and not return until it closes; only a running timer reaches the box from inside that loop.
    poll.start(50);
    action();
    // If the box was already saved inside action(), saved is true and this returns at once.
    waitUntil([&] { return saved; }, 8000);
    if (!saved) fail(qPrintable(QStringLiteral("no message for ") + name));
    return saved;
}

// Deletes the windows unloaded so far (the program never returns to the main event loop).
void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

// disk must end with a slash, since names are appended to it directly; each of the twelve files
// holds 1000 bytes.
void fillDisk(const std::string& disk) {
    for (const char* folder : {"Photos", "Games", "Documents", "Music"})
        std::filesystem::create_directories(disk + folder);
    const char* files[] = {"report.docx", "budget.xlsx", "notes.txt",   "song.mp3",
                           "holiday.mp4", "setup.exe",   "backup.zip",  "beach.jpg",
                           "slides.pptx", "index.html",  "manual.pdf",  "README"};
    for (const char* file : files) ravizo::testing::writeFile(disk + file, std::string(1000, 'x'));
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // argv[1] is the language file, argv[2] the output folder, argv[3] the suffix; a usage error
    // exits with 2, a failed setup with 1.
    if (argc < 4) {
        std::fprintf(stderr, "usage: ui_screenshots LANGUAGE.lng OUT-FOLDER SUFFIX\n");
        return 2;
    }
    outFolder = QString::fromLocal8Bit(argv[2]);
    suffix = QString::fromLocal8Bit(argv[3]);
    QDir().mkpath(outFolder);

    ravizo::testing::TempDir scratch;
    // User-scope native settings go to the scratch folder, so the login records written here stay
    // out of the real user's settings.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QString::fromStdString(scratch.path()));
    mLanguage language;
    if (!language.inputLanguage(QString::fromLocal8Bit(argv[1]))) {
        fail("cannot read the language file");
        return 1;
    }
    ClientSettings state;
    state.serverAddress = QStringLiteral("127.0.0.1");
    state.programFolder = QString::fromStdString(scratch.path());
    state.messageTitle = language.getLang(QStringLiteral("Message"), QStringLiteral("1001"));

    {
        // A server that sends markup: the information line shows it as typed.
        ravizo::testing::StandInEngine server;
        // load() sends diskinfo to the server object, whose reply puts markup into the fields; the
        // wait only tells that the reply reached Label6, and the shot shows how it is drawn.
        auto* login = new Login(language, state);
        login->load();
        if (server.nextRequest() != "diskinfo") fail("no diskinfo request");
        server.reply("diskinfo|<b>512</b>|30<img src=\"x.png\">");
        if (!waitUntil([&] { return login->findChild<QLabel*>(QStringLiteral("Label6"))
                                        ->text().contains(QStringLiteral("<b>")); }))
            fail("the disk information did not arrive");
        shoot(QStringLiteral("login_markup"), around(login));
        // The login is deleted before the block ends, so it is gone before the server object it
        // talks to.
        delete login;
    }

    ravizo::testing::EngineProcess engine(
        "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n");
    // The engine must be running before the second login, which registers and logs in against it.
    if (!engine.start()) {
        fail("the engine did not start");
        return 1;
    }

    auto* login = new Login(language, state);
    // Every question is answered Yes without a box, so no modal window blocks the steps below.
    login->setMessageHandler([](const MessageRequest&) { return MessageAnswer::Yes; });
    Mavrel* mavrel = nullptr;
    // mavrel stays null until a login opens the browser; the wait below checks it before use.
    QObject::connect(login, &Login::mainWindowOpened, [&](Mavrel* window) { mavrel = window; });
    login->load();
    pumpEvents(500);
    typeInto(login, "Text1", QStringLiteral("guest2024"));
    typeInto(login, "Text2", QStringLiteral("secret"));
    shoot(QStringLiteral("login"), around(login));

    // Command2 shows the registration group; Command3 sends the registration, and Frame2 hiding is
    // taken as its reply.
    click(login, "Command2");
    typeInto(login, "Text3", QStringLiteral("guest2024"));
    typeInto(login, "Text4", QStringLiteral("secret"));
    typeInto(login, "Text5", QStringLiteral("secret"));
    shoot(QStringLiteral("login_register"), around(login));

    click(login, "Command3");
    if (!waitUntil([&] { return !login->findChild<QWidget*>(QStringLiteral("Frame2"))->isVisible(); }))
        fail("no registration reply");
    // The files go into the account's disk folder, under the upper-case user name, only after
    // registration has made it; the 200*1024*1024-byte file gives the usage line something to
    // show.
    fillDisk(engine.storageRoot() + "GUEST2024/Disk/");
    ravizo::testing::writeFile(engine.storageRoot() + "GUEST2024/Disk/Photos/x.jpg",
                               std::string(200 * 1024 * 1024, 'p'));
    click(login, "Command1");
    auto listOf = [](QWidget* window) {
        return window->findChild<QListView*>(QStringLiteral("ucListView1"));
    };
    // At least one row means the first listing arrived; the pause after it waits for the usage
    // reply.
    if (!waitUntil([&] { return mavrel && mavrel->isVisible() &&
                                listOf(mavrel)->model()->rowCount() > 0; }, 8000)) {
        fail("the disk browser did not open");
        return 1;
    }
    pumpEvents(1200);  // the usage reply
    shoot(QStringLiteral("mavrel"), around(mavrel));

    // Context menu over two selected entries.
    QListView* list = listOf(mavrel);
    // Rows 6 and 7 are picked by position, so which entries they are follows the listing's order.
    list->selectionModel()->select(list->model()->index(6, 0), QItemSelectionModel::Select);
    list->selectionModel()->select(list->model()->index(7, 0), QItemSelectionModel::Select);
    // The menu is popped up directly at a point inside the list instead of through a right click.
    const QPoint at = list->viewport()->mapToGlobal(QPoint(230, 150));
    QMenu* menu = mavrel->findChild<QMenu*>(QStringLiteral("menua1"));
    menu->popup(at);
    pumpEvents(300);
    // value(2) gives a null action instead of failing when the menu has fewer than three actions.
    menu->setActiveAction(menu->actions().value(2));  // the upload submenu opens
    pumpEvents(600);
    shoot(QStringLiteral("menu"), around(mavrel));
    menu->close();
    pumpEvents(200);

    mavrel->openCreateFolder();
    pumpEvents(200);
    // The dialog is looked up as a top-level window by its object name, since it is not a child of
    // the browser; the later steps need it, so its absence ends the run.
    auto* createFolder = topWindow<MavrelCreateFolder>("MavrelCreateFolder");
    if (!createFolder) {
        fail("no create-folder dialog");
        return 1;
    }
    typeInto(createFolder, "Text1", QStringLiteral("Screenshots 2024"));
    shoot(QStringLiteral("createfolder"), around(mavrel));
    createFolder->unload();
    pumpEvents(200);

    mavrel->openSetPass();
    pumpEvents(200);
    auto* setPass = topWindow<SetPass>("SetPass");
    if (!setPass) {
        fail("no password dialog");
        return 1;
    }
    typeInto(setPass, "Text1", QStringLiteral("secret"));
    typeInto(setPass, "Text2", QStringLiteral("newsecret"));
    typeInto(setPass, "Text3", QStringLiteral("newsecret"));
    shoot(QStringLiteral("setpass"), around(mavrel));
    setPass->unload();
    pumpEvents(200);

    // The browser's messages, as the guest sees them; questions are answered Yes.
    mavrel->setMessageHandler([](const MessageRequest& request) {
        return request.buttons == MessageButtons::YesNo ? MessageAnswer::Yes
                                                        : showMessage(request);
    });
    auto createFolderNamed = [&](const QString& name) {
        mavrel->openCreateFolder();
        pumpEvents(200);
        if (auto* dialog = topWindow<MavrelCreateFolder>("MavrelCreateFolder")) {
            typeInto(dialog, "Text1", name);
            click(dialog, "Command1");
        }
    };
    // Closes the dialog if its message left it open and deletes it, so the next lookup by name
    // finds only the new one.
    auto closeCreateFolder = [] {
        if (auto* dialog = topWindow<MavrelCreateFolder>("MavrelCreateFolder")) dialog->unload();
        pumpEvents(100);
        settle();
    };
    // A name of 90 repeats of one non-Latin character is expected to bring the too-long message.
    shootMessage(QStringLiteral("msg_foldertoolong"),
                 [&] { createFolderNamed(QString(90, QChar(0x6587))); });
    closeCreateFolder();
    shootMessage(QStringLiteral("msg_foldernotallowed"),
                 [&] { createFolderNamed(QStringLiteral("..")); });
    closeCreateFolder();
    // A file of that name is there already.
    shootMessage(QStringLiteral("msg_foldernotmade"),
                 [&] { createFolderNamed(QStringLiteral("notes.txt")); });
    // Deletes whatever the browser unloaded after the refused folder.
    settle();
    mavrel->openSetPass();
    pumpEvents(200);
    if (auto* dialog = topWindow<SetPass>("SetPass")) {
        typeInto(dialog, "Text1", QStringLiteral("secret"));
        // The three-character new password is expected to bring the length message.
        typeInto(dialog, "Text2", QStringLiteral("abc"));
        typeInto(dialog, "Text3", QStringLiteral("abc"));
        shootMessage(QStringLiteral("msg_passwordlength"), [&] { click(dialog, "Command1"); });
        dialog->unload();
    }
    pumpEvents(100);
    settle();

    // Back to answering everything, so nothing interrupts the wait tip while it is shown.
    mavrel->setMessageHandler([](const MessageRequest&) { return MessageAnswer::Yes; });
    // The browser is disabled while the tip is open and enabled again after it closes.
    mavrel->setEnabled(false);
    WaitTip tip;
    tip.open(language.getLang(QStringLiteral("Mavrel"), QStringLiteral("TxT3")));
    pumpEvents(450);
    shoot(QStringLiteral("waittip"), around(mavrel));
    tip.close();

    pumpEvents(200);
    mavrel->setEnabled(true);

    // A stand-in in the real engine's place answers only what is chosen here.
    engine.stop();
    ravizo::testing::StandInEngine server;
    // Drains requests without waiting until one starts with prefix (rfind at 0 is a prefix test);
    // others are dropped, and it gives up after 5000 ms.
    auto nextRequest = [&](const std::string& prefix) {
        std::optional<std::string> found;
        waitUntil([&] {
            while (auto request = server.nextRequest(0))
                if (request->rfind(prefix, 0) == 0) found = request;
            return found.has_value();
        }, 5000);
        return found.has_value();
    };
    mavrel->setMessageHandler([](const MessageRequest& request) {
        return request.buttons == MessageButtons::YesNo ? MessageAnswer::Yes
                                                        : showMessage(request);
    });
    // A 1 s reply timeout makes the no-answer message arrive well within shootMessage's 8 s.
    mavrel->setReplyTimeout(1000);
    // The folder request gets no reply, so the browser's no-answer message is the one saved.
    shootMessage(QStringLiteral("msg_foldernoanswer"),
                 [&] { createFolderNamed(QStringLiteral("Screenshots 2024")); });
    settle();
    // Selects by name rather than by row, after clearing any earlier selection.
    auto selectTwo = [&] {
        list->selectionModel()->clearSelection();
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            const QModelIndex index = list->model()->index(row, 0);
            const QString name = index.data().toString();
            if (name == QLatin1String("Photos") || name == QLatin1String("beach.jpg"))
                list->selectionModel()->select(index, QItemSelectionModel::Select);
        }
    };
    selectTwo();
    // This delete gets no reply, so the no-answer message is saved.
    shootMessage(QStringLiteral("msg_deletenoanswer"), [&] { mavrel->deleteSelected(); });
    selectTwo();
    // The replies are sent from inside the action, since nextRequest keeps events flowing; delitok
    // followed by a listing that still holds Photos and beach.jpg is expected to bring the message
    // that entries were left.
    shootMessage(QStringLiteral("msg_notdeleted"), [&] {
        mavrel->deleteSelected();
        if (!nextRequest("delit|")) return;
        server.reply("delitok");
        if (!nextRequest("dirlist|")) return;
        server.reply(
            "dirlist|*Documents|1*Games|1*Music|1*Photos|1*backup.zip|0*beach.jpg|0*");
    });

    mavrel->unload();
    pumpEvents(200);
    // Any fail() during the run makes the exit code 1.
    return failures == 0 ? 0 : 1;
}
