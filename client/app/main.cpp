// Disk.dll: the client. The start-up decides whether this process is the interactive
// client or a second instance that hands its command line to the running one and ends.
#include <QApplication>
#include <memory>

#include "client/app/loginwindow.h"
#include "client/app/startup.h"
#include "client/app/windowcontrol.h"
#include "client/net/clientstate.h"
#include "client/util/api.h"

int main(int argc, char** argv) {
    try {
        QApplication app(argc, argv);
        // The client ends when its login or main window is closed, not when none shows.
        app.setQuitOnLastWindowClosed(false);
        ravizo::client::clientState().programFolder = disk::ProgramFolder();

        const std::unique_ptr<disk::InstanceServer> instance =
            disk::RunStartup(QCoreApplication::arguments().mid(1).join(u' '));
        if (!instance) return 0;
        disk::LoginWindow login;
        login.load();
        return app.exec();
    } catch (...) {
        return 1;
    }
}
