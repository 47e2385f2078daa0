/*
 * Walks a folder tree for uploads and save backups. walkFolder puts the start in client form with
 * a trailing separator. walk then lists one folder in name order, visits its matching entries, and
 * afterwards recurses into the matching real sub-folders. A single counter shared across the whole
 * recursion paces event processing.
 */
#include "client/util/folderwalk.h"

#include <QCoreApplication>
#include <QDir>

#include "client/util/paths.h"

namespace ravizo::client {

namespace {

constexpr int kEntriesBetweenEvents = 50;

void walk(const QString& folder, const QString& pattern, const FolderVisitor& visit, int& seen) {
    const QFileInfoList entries = QDir(toNativePath(folder)).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList subFolders;
    for (const QFileInfo& entry : entries) {
        // The counter spans every level, so events run once per 50 entries overall; the instance
        // check lets the walk run without an application object.
        if (++seen % kEntriesBetweenEvents == 0 && QCoreApplication::instance())
            QCoreApplication::processEvents();
        if (!listingMatch(entry.fileName(), pattern)) continue;
        if (!entry.isDir() && !isWalkedFile(entry)) continue;
        visit(entry, folder + entry.fileName());
        // Sub-folders are only collected here, so all entries of one folder are visited before any
        // entry below it.
        if (entry.isDir() && !entry.isSymLink()) subFolders << entry.fileName();
    }
    // A sub-folder is entered only if its own name matched the pattern, so a pattern such as *.sav
    // also decides which folders are descended into.
    for (const QString& sub : subFolders) walk(folder + sub + u'\\', pattern, visit, seen);
}

}  // namespace

bool isWalkedFile(const QFileInfo& entry) {
    // A link whose target is missing reports exists() as false, so it counts as a file; a link to
    // a file passes through isFile.
    return !entry.isDir() && (entry.isFile() || (entry.isSymLink() && !entry.exists()));
}

QStringList filesBelow(const QString& folder, const QString& pattern) {
    QStringList files;
    walkFolder(folder, pattern, [&files](const QFileInfo& entry, const QString& path) {
        if (isWalkedFile(entry)) files << path;
    });
    return files;
}

void walkFolder(const QString& folder, const QString& pattern, const FolderVisitor& visit) {
    QString start = toClientPath(folder);
    if (!start.endsWith(u'\\')) start += u'\\';
    int seen = 0;
    walk(start, pattern, visit, seen);
}

}  // namespace ravizo::client
