#include "client/saves/savefiles.h"

#include <QCoreApplication>
#include <QDir>

#include "client/util/paths.h"

namespace disk {

namespace {

constexpr int kEntriesBetweenEvents = 50;

void listInto(const QString& folder, const QString& pattern, QStringList& files, int& seen) {
    const QDir dir(toNativePath(folder));
    const QFileInfoList entries = dir.entryInfoList(
        QDir::Files | QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDir::Name);
    QStringList subFolders;
    for (const QFileInfo& entry : entries) {
        if (++seen % kEntriesBetweenEvents == 0 && QCoreApplication::instance())
            QCoreApplication::processEvents();
        if (!MatchesSavePattern(entry.fileName(), pattern)) continue;
        if (entry.isDir()) {
            if (!entry.isSymLink()) subFolders << entry.fileName();
        } else if (entry.isFile() || (entry.isSymLink() && !entry.exists())) {
            // A link that leads nowhere is a save file that cannot be read; pipes and
            // devices are no save files at all, and opening one could block.
            files << folder + entry.fileName();
        }
    }
    for (const QString& sub : subFolders) listInto(folder + sub + u'\\', pattern, files, seen);
}

}  // namespace

bool MatchesSavePattern(const QString& name, const QString& pattern) {
    return ListingMatch(name, pattern);
}

QStringList ListSaveFiles(const QString& folder, const QString& pattern) {
    QString start = toClientPath(folder);
    if (!start.endsWith(u'\\')) start += u'\\';
    QStringList files;
    int seen = 0;
    listInto(start, pattern, files, seen);
    return files;
}

}  // namespace disk
