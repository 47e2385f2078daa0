// Uploads four files of 512 MiB to a real engine through the client's own transfer code and
// saves what the screen shows around the progress window during the second file.
// Usage (the engine takes UDP 11436 and the client TCP 11437):
//   unshare -n sh -c 'ip link set lo up &&
//     xvfb-run -a -s "-screen 0 800x600x24" build/default/bin/copypro_screenshot OUT.png'
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "client_side.h"
#include "support/engine_process.h"
#include "support/temp_dir.h"

using namespace ravizo::testing;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);

    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=4096\r\nAUTOCLEAR=0\r\n");
    if (!engine.start() || !registerAndLogin("ALICE", "secret-pass")) {
        std::fprintf(stderr, "cannot start the engine on 127.0.0.1:11436\n");
        return 1;
    }
    TempDir local;
    QString picked = clientPath(local.path());
    const std::string block = patternBytes(1 << 20);
    for (const char* name : {"录像一.mkv", "录像二.mkv", "录像三.mkv", "录像四.mkv"}) {
        std::ofstream stream(local / name, std::ios::binary);
        for (int i = 0; i < 512; ++i) stream << block;
        picked += QChar(0) + QString::fromUtf8(name);
    }
    ClientSide client;
    client.mainWindow().setStyleSheet(QStringLiteral("background: #f3f3f3"));
    client.mainWindow().setGeometry(QGuiApplication::primaryScreen()->geometry());
    client.session().setFreeSpace(4096);
    if (!client.listening() || !client.session().uploadPicked(picked)) return 1;

    int status = 1;
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* window = ClientSide::progressWindow();
        auto* label = window ? window->findChild<QLabel*>(QStringLiteral("Label1")) : nullptr;
        if (clock.elapsed() > 60000) app.quit();
        if (!label || !label->text().contains(QStringLiteral("[ 2/4"))) return;
        poll.stop();
        const QRect around = window->frameGeometry().adjusted(-24, -24, 24, 24);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
            0, around.x(), around.y(), around.width(), around.height());
        status = shot.save(out) ? 0 : 1;
        std::printf("%s\n", label->text().toUtf8().constData());
        client.session().cancelTransfer();
        QTimer::singleShot(500, &app, &QApplication::quit);
    });
    poll.start(50);
    app.exec();
    return status;
}
