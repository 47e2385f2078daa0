#include "client/util/paths.h"

#include <QStringList>

#include "client/util/profile_access.h"
#include "common/storage.h"

namespace ravizo::client {

namespace {

bool isSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// Index of the last separator before position `end`, or -1.
qsizetype lastSeparator(const QString& path, qsizetype end) {
    for (qsizetype i = end - 1; i >= 0; --i)
        if (isSeparator(path[i])) return i;
    return -1;
}

}  // namespace

QString parentFolder(const QString& path) {
    const qsizetype last = lastSeparator(path, path.size());
    return last < 0 ? QString() : path.left(last);
}

QString upOneFolder(const QString& path) {
    QStringList pieces = path.split(u'\\');
    if (pieces.size() < 2) return {};
    pieces.resize(pieces.size() - 2);
    QString out;
    for (const QString& piece : pieces) out += piece + u'\\';
    return out;
}

QString lastFolderName(const QString& path) {
    const qsizetype last = lastSeparator(path, path.size());
    if (last < 0) return {};
    const qsizetype before = lastSeparator(path, last);
    return path.mid(before + 1, last - before - 1);
}

QString toNativePath(const QString& path) {
    return QString::fromStdString(ravizo::nativePath(path.toStdString()));
}

QString toClientPath(const QString& nativePath) {
    QString out = nativePath;
    out.replace(u'/', u'\\');
    return out;
}

QString runtimeFolder(const QString& programFolder) {
    const QString work = readProfileValue(programFolder + QStringLiteral("\\Data\\CONFIG.INI"),
                                          QStringLiteral("SYSTEM"), QStringLiteral("WORKDIR"))
                             .trimmed();
    if (work.isEmpty()) return {};
    QString folder = toClientPath(work);
    while (folder.size() > 1 && folder.endsWith(u'\\')) folder.chop(1);
    return folder;
}

QString saveArchivePath(const QString& programFolder) {
    const QString work = runtimeFolder(programFolder);
    return (work.isEmpty() ? programFolder : work) + QStringLiteral("\\SaveTmp.zip");
}

QString tapwellPath(const QString& programFolder) {
    const QString work = runtimeFolder(programFolder);
    return work.isEmpty() ? programFolder + QStringLiteral("\\Data\\Tapwell.ini")
                          : work + QStringLiteral("\\Tapwell.ini");
}

bool wildcardMatch(QStringView name, QStringView pattern) {
    qsizetype n = 0, p = 0, starAt = -1, resumeAt = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == u'*') {
            starAt = p++;
            resumeAt = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == u'?' || pattern[p].toCaseFolded() == name[n].toCaseFolded())) {
            ++p;
            ++n;
        } else if (starAt >= 0) {
            p = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*') ++p;
    return p == pattern.size();
}

bool listingMatch(QStringView name, QStringView pattern) {
    if (wildcardMatch(name, pattern)) return true;
    return pattern.endsWith(u".*") && !name.contains(u'.') &&
           wildcardMatch(name, pattern.chopped(2));
}

}  // namespace ravizo::client
