// ClientLauncher: starts the client "Disk.dll" from the launcher's own folder, without
// arguments, and ends. Its own command line is ignored and its exit code is always 0:
// the caller has nothing to act on, and a client that cannot start shows nothing here.
//
// The client is started directly (no shell, the path is one argument), so folders with
// spaces work, and detached, so it outlives the launcher. Starting returns as soon as the
// system has run or refused the program, well within the one second the launcher may wait.
#include <QCoreApplication>
#include <QDir>
#include <QProcess>

int main(int argc, char** argv) {
    try {
        QCoreApplication app(argc, argv);
        const QString client =
            QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Disk.dll"));
        QProcess::startDetached(client, {});
    } catch (...) {
    }
    return 0;
}
