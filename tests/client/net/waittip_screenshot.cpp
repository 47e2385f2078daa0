// Opens the wait tip with the delete's look over a plain backdrop, lets the spinner turn
// a few steps and saves what the screen shows around it. Usage:
//   xvfb-run -s "-screen 0 640x400x24" waittip_screenshot OUT.png
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "client/net/waittip.h"
#include "top_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);

    QWidget backdrop;
    backdrop.setStyleSheet(QStringLiteral("background: #f3f3f3"));
    backdrop.setGeometry(QGuiApplication::primaryScreen()->geometry());
    backdrop.show();

    ravizo::client::openWaitTip(QStringLiteral("正在删除，请稍候..."));
    int status = 1;
    QTimer::singleShot(450, [&] {
        QWidget* tip = ravizo::client::shownWaitTip();
        const QRect around = tip->frameGeometry().adjusted(-20, -20, 20, 20);
        const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
            0, around.x(), around.y(), around.width(), around.height());
        status = shot.save(out) ? 0 : 1;
        ravizo::client::closeWaitTip();
        app.quit();
    });
    app.exec();
    return status;
}
