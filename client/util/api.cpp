#include "client/util/api.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>
#include <QWidget>
#include <utility>

#include "client/util/paths.h"
#include "common/file_io.h"

namespace ravizo::client {

QString programFolder() {
    static const QString folder = toClientPath(QCoreApplication::applicationDirPath());
    return folder;
}

void waitMs(int milliseconds) {
    QElapsedTimer clock;
    clock.start();
    // Events run once more after the time is up: a thread held off the processor for
    // longer than the wait still handles what fell due during it.
    for (;;) {
        const bool up = clock.elapsed() >= milliseconds;
        QCoreApplication::processEvents();
        if (up) return;
        QThread::msleep(1);
    }
}

QString computerName() { return QSysInfo::machineHostName().toUpper().left(255); }

bool fileExists(const QString& path) {
    const QFileInfo info(toNativePath(path));
    return info.exists() || info.isSymLink();
}

bool isFolder(const QString& path) { return QFileInfo(toNativePath(path)).isDir(); }

qint64 fileLength(const QString& path) {
    const QString native = toNativePath(path);
    ravizo::FileReader file;
    if (!file.open(native.toStdString())) return 0;
    return QFileInfo(native).size();
}

void makeFolderChain(const QString& path) {
    QString folder = path;
    if (!folder.endsWith(u'\\')) folder += u'\\';
    if (fileExists(folder)) return;
    QDir dir;
    // Separators at 1-based positions up to 3 end a drive root ("C:\"), which is never made.
    for (qsizetype i = 3; i < folder.size(); ++i)
        if (folder[i] == u'\\') dir.mkdir(toNativePath(folder.left(i + 1)));
}

void deleteFileQuietly(const QString& path) { QFile::remove(toNativePath(path)); }

void setTopmost(QWidget* window, bool on) {
    if (!window) return;
    const bool visible = window->isVisible();
    const QRect geometry = window->geometry();
    // Changing a window's flags hides it; it comes back where it was.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, on);
    if (visible) {
        window->setGeometry(geometry);
        window->show();
    }
}

void setFormCaption(QWidget* form, const QString& text) {
    if (form) form->setWindowTitle(text);
}

}  // namespace ravizo::client
