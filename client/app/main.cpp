// Disk.dll: the client. The start-up decides whether this process is the interactive
// client or a second instance that hands its command line to the running one and ends.
#include <QApplication>
#include <QPointer>
#include <memory>
#include <optional>

#include "client/app/startup.h"
#include "client/app/windowcontrol.h"
#include "client/language/mlanguage.h"
#include "client/net/clientsettings.h"
#include "client/ui/login.h"
#include "client/ui/mavrel.h"
#include "client/util/api.h"

int main(int argc, char** argv) {
    try {
        QApplication app(argc, argv);
        // The client ends when its login or main window is closed, not when none shows.
        app.setQuitOnLastWindowClosed(false);
        // Read once here; the windows keep copies.
        ravizo::client::ClientSettings settings;
        settings.programFolder = ravizo::client::programFolder();

        const std::unique_ptr<ravizo::client::InstanceServer> instance =
            ravizo::client::runStartup(QCoreApplication::arguments().mid(1).join(u' '), settings);
        if (!instance) return 0;

        // QUIT from a second instance unloads the disk browser; its close button only hides it.
        instance->setWindowCloser([](QWidget* window) {
            if (auto* browser = qobject_cast<ravizo::client::Mavrel*>(window))
                browser->unload();
            else
                window->close();
        });
        auto* login = new ravizo::client::Login(ravizo::client::clientLanguage(), settings);
        // The client ends when the guest closes the login window or unloads the disk browser.
        QObject::connect(login, &ravizo::client::Login::clientEnded, &app, &QCoreApplication::quit);
        QObject::connect(login, &ravizo::client::Login::mainWindowOpened, &app,
                         [&app, &instance](ravizo::client::Mavrel* browser) {
                             QObject::connect(browser, &ravizo::client::Mavrel::clientEnded, &app,
                                              &QCoreApplication::quit);
                             // A second process's favourites and habits go out under this
                             // client's login key.
                             instance->setRequestHandler(
                                 [browser = QPointer(browser)](const QString& line) {
                                     return browser ? browser->takeLocalRequest(line)
                                                    : std::optional<QString>();
                                 });
                         });
        login->load();
        return app.exec();
    } catch (...) {
        return 1;
    }
}
