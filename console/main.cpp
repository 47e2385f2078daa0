// ServerConsole: the operator's tray program beside the engine.
#include <QApplication>
#include <QSystemTrayIcon>
#include <cstdio>

#include "common/process.h"
#include "console/settings_window.h"

int main(int argc, char* argv[]) {
    try {
        QApplication app(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);  // the console lives in the tray
        ravizo::console::SettingsWindow window(QCoreApplication::applicationDirPath(),
                                               ravizo::systemProcessTable());
        window.start(QSystemTrayIcon::isSystemTrayAvailable());
        return QApplication::exec();
    } catch (...) {
        std::fprintf(stderr, "ServerConsole: fatal error\n");
    }
    return 1;
}
