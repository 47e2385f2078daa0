#include "client/app/runtimefolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace ravizo::client {

namespace {

// A folder, not a symbolic link, owned by this user, with mode 0700.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &info) != 0) return false;
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

// Our own folder at `path`: made with 0700 when missing, and checked whether made now or
// found (mkdir is atomic, so another account cannot slip one in between unnoticed).
bool ensurePrivateFolder(const QString& path) {
    if (path.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    return isPrivateFolder(path);
}

QString perUserName() { return QStringLiteral("ravizo-") + QString::number(::geteuid()); }

}  // namespace

QString privateRuntimeFolder() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return QDir::cleanPath(runtime);

    const QString temporary = QDir::cleanPath(QDir::tempPath() + u'/' + perUserName());
    if (ensurePrivateFolder(temporary)) return temporary;

    // The temporary one is taken (another account may have made it first): the home is ours.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty() || !QDir().mkpath(cache)) return QString();
    const QString cached = QDir::cleanPath(cache + u'/' + perUserName());
    return ensurePrivateFolder(cached) ? cached : QString();
}

}  // namespace ravizo::client
