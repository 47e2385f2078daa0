// Saves the session's messages to the guest as the client shows them, and the folder
// picker with Qt's own translations, for docs/screenshots. Run under Xvfb in a private
// network namespace, once per language (the session listens on TCP 11437):
//   unshare -n sh -c 'ip link set lo up && xvfb-run -a -s "-screen 0 1024x768x24"
//       build/default/bin/message_screenshots Chinese zh docs/screenshots'
// (one line). Nothing connects back: an upload's request simply runs out.
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <cstdio>
#include <filesystem>

#include "client/app/startup.h"
#include "client/language/mlanguage.h"
#include "client/net/clientsettings.h"
#include "client/session/clientsession.h"
#include "client/session/downloadlist.h"
#include "client/session/transferamount.h"
#include "client/ui/windowevents.h"
#include "client/util/paths.h"
#include "client/util/pickers.h"
#include "qtwait.h"
#include "support/temp_dir.h"

using namespace ravizo::client;

namespace {

// Saves the next modal window as FOLDER/NAME_TAG.png and closes it.
void shootNextModal(const QString& file, bool* saved) {
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, file, saved] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        poll->deleteLater();
        ravizo::testing::pumpEvents(300);
        *saved = dialog->grab().save(file);
        dialog->reject();
    });
    poll->start(50);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: message_screenshots LANGUAGE TAG FOLDER\n");
        return 2;
    }
    const QString language = QString::fromLocal8Bit(argv[1]);
    const QString prefix = QString::fromLocal8Bit(argv[3]) + u'/';
    const QString tag = u'_' + QString::fromLocal8Bit(argv[2]) + QStringLiteral(".png");
    clientLanguage().inputLanguage(QStringLiteral(LANGUAGE_FOLDER "/") + language +
                                   QStringLiteral(".lng"));
    ravizo::client::loadQtTranslations(language);
    ClientSettings settings;
    settings.serverAddress = QStringLiteral("127.0.0.1");
    settings.messageTitle =
        clientLanguage().getLang(QStringLiteral("Message"), QStringLiteral("1001"));

    WindowEvents events(nullptr, settings.messageTitle, {});
    ClientSession session(settings, QStringLiteral("ALICE"), events);
    session.setFreeSpace(512);
    if (!session.open()) return 1;
    int failures = 0;
    const auto expect = [&failures](bool saved, const char* what) {
        if (!saved) std::fprintf(stderr, "message_screenshots: no %s\n", what);
        failures += saved ? 0 : 1;
    };

    // The engine never connects for the upload.
    ravizo::testing::TempDir dir;
    ravizo::testing::writeFile(dir / "photo.jpg", "x");
    session.setConnectWithinMs(200);
    bool saved = false;
    shootNextModal(prefix + QStringLiteral("msg_noconnection") + tag, &saved);
    session.uploadPicked(ravizo::client::toClientPath(QString::fromStdString(dir / "photo.jpg")));
    ravizo::testing::waitUntil([&] { return saved; }, 5000);
    expect(saved, "no-connection message");

    // A name the list cannot carry.
    ravizo::testing::writeFile(dir / "album/day*one.jpg", "x");
    saved = false;
    shootNextModal(prefix + QStringLiteral("msg_badname") + tag, &saved);
    session.uploadPicked(ravizo::client::toClientPath(QString::fromStdString(dir / "album")));
    ravizo::testing::waitUntil([&] { return saved; }, 5000);
    expect(saved, "name message");

    // A download whose file cannot be written: the text the session composes.
    saved = false;
    shootNextModal(prefix + QStringLiteral("msg_writefailed") + tag, &saved);
    events.notify(languageText("Message", "1012", "") + u'\n' +
                  QStringLiteral("/home/guest/下载/相册/day1.jpg"));
    expect(saved, "write message");

    // A transfer cut off half-way: the text the session composes.
    saved = false;
    shootNextModal(prefix + QStringLiteral("transfer_broken") + tag, &saved);
    events.notify(brokenOffMessage({2, 5, 3355443, 10485760}));
    expect(saved, "broken-off message");

    // Selected files the server no longer held: the text the session composes.
    saved = false;
    shootNextModal(prefix + QStringLiteral("msg_notonserver") + tag, &saved);
    events.notify(notOnServerMessage({QStringLiteral("相册.zip"), QStringLiteral("notes.txt")}));
    expect(saved, "not-on-server message");

    // Qt's own folder picker in the client's language.
    saved = false;
    shootNextModal(prefix + QStringLiteral("picker") + tag, &saved);
    ravizo::client::browseForFolder(nullptr);
    expect(saved, "picker");
    session.close();
    return failures == 0 ? 0 : 1;
}
