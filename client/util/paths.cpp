/*
 * Handles client-form path texts and chooses the per-account run-time folder. runtimeFolder reads
 * WORKDIR from Data\CONFIG.INI and tries a private per-uid folder below it. If that works it moves
 * this user's old Tapwell.ini into the folder; otherwise it falls back to a private folder in the
 * user's data location. saveArchivePath and tapwellPath call it on every use. wildcardMatch is a
 * backtracking matcher, and listingMatch adds the ".*" rule on top of it.
 */
#include "client/util/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

#include "client/util/profile_access.h"
#include "common/storage.h"

namespace ravizo::client {

namespace {

bool isSeparator(QChar c) { return c == u'\\' || c == u'/'; }

// Index of the last separator before position `end`, or -1.
qsizetype lastSeparator(const QString& path, qsizetype end) {
    // Searching backwards from end - 1 lets lastFolderName reuse this to find the separator before
    // the last one.
    for (qsizetype i = end - 1; i >= 0; --i)
        if (isSeparator(path[i])) return i;
    return -1;
}

bool isPrivateFolder(const QByteArray& native) {
    struct stat info {};
    // lstat rather than stat, so a symbolic link standing at the name is judged as a link and
    // refused, not followed.
    if (::lstat(native.constData(), &info) != 0) return false;
    // The mode must be exactly 0700 and the owner the effective uid; a folder with extra bits or
    // another owner is refused, never changed.
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 0777) == 0700;
}

// An older client wrote Tapwell.ini straight into the shared WORKDIR. This user's own is
// moved into `folder` (never one of another account, nor a link); the café's other program
// then finds it through a link at the old place, unless another account's link is there.
void takeOverSharedTapwell(const QString& work, const QString& folder) {
    const QByteArray shared = QFile::encodeName(work + QStringLiteral("/Tapwell.ini"));
    const QByteArray own = QFile::encodeName(folder + QStringLiteral("/Tapwell.ini"));
    struct stat info {};
    if (::lstat(shared.constData(), &info) == 0) {
        // Only a regular file of this user is moved; a link, a folder or another account's file at
        // the old place ends the step.
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return;
        struct stat ownInfo {};
        // Anything already at the new place, or an lstat failure other than absence, stops the
        // move so nothing is overwritten.
        if (::lstat(own.constData(), &ownInfo) == 0 || errno != ENOENT) return;
        // When the rename fails the file stays in WORKDIR and no link is made.
        if (::rename(shared.constData(), own.constData()) != 0) return;
        ::chmod(own.constData(), 0600);
    } else if (errno != ENOENT) {
        // Any failure other than absence leaves the old place alone.
        return;
    }
    // Fails when another account's link is there first; that one stays.
    if (::symlink(own.constData(), shared.constData()) != 0) return;
}

}  // namespace

bool ensurePrivateFolder(const QString& nativePath) {
    if (nativePath.isEmpty()) return false;
    const QByteArray native = QFile::encodeName(nativePath);
    // EEXIST is accepted, so an entry found at the name goes through the same check as a new
    // folder.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return false;
    return isPrivateFolder(native);
}

QString parentFolder(const QString& path) {
    const qsizetype last = lastSeparator(path, path.size());
    return last < 0 ? QString() : path.left(last);
}

QString upOneFolder(const QString& path) {
    QStringList pieces = path.split(u'\\');
    // A text without a backslash splits into one piece and gives "".
    if (pieces.size() < 2) return {};
    pieces.resize(pieces.size() - 2);
    QString out;
    for (const QString& piece : pieces) out += piece + u'\\';
    return out;
}

QString lastFolderName(const QString& path) {
    const qsizetype last = lastSeparator(path, path.size());
    if (last < 0) return {};
    // For C:\a\b\c.txt the last separator is at 6 and the one before it at 4, so mid(5, 1) gives
    // b. With only one separator, before is -1 and the name starts at 0.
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
    // cleanPath drops a trailing slash and doubled separators, so the suffix joins without a stray
    // separator.
    const QString shared = QDir::cleanPath(toNativePath(work));
    // The effective uid keeps accounts apart: uid 1001 gives WORKDIR/ravizo-1001.
    const QString perUser = shared + QStringLiteral("/ravizo-") + QString::number(::geteuid());
    if (ensurePrivateFolder(perUser)) {
        takeOverSharedTapwell(shared, perUser);
        return toClientPath(perUser);
    }
    // WORKDIR is not writable here, or another account made the name first.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // mkpath creates missing parents of the data location; an empty location or a failure gives
    // "".
    if (data.isEmpty() || !QDir().mkpath(data)) return {};
    const QString own = QDir::cleanPath(data + QStringLiteral("/ravizo-client"));
    return ensurePrivateFolder(own) ? toClientPath(own) : QString();
}

QString saveArchivePath(const QString& programFolder) {
    const QString work = runtimeFolder(programFolder);
    // Each call reads CONFIG.INI again and may create or check folders.
    return (work.isEmpty() ? programFolder : work) + QStringLiteral("\\SaveTmp.zip");
}

QString tapwellPath(const QString& programFolder) {
    const QString work = runtimeFolder(programFolder);
    return work.isEmpty() ? programFolder + QStringLiteral("\\Data\\Tapwell.ini")
                          : work + QStringLiteral("\\Tapwell.ini");
}

bool wildcardMatch(QStringView name, QStringView pattern) {
    // starAt is the last star seen and resumeAt is how far into the name that star currently
    // reaches; on a mismatch the star takes one more character and matching restarts just after
    // it.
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
            // Trace of ab.sav against *.sav: the star first takes nothing, '.' fails against a,
            // then against b, and at n = 2 the rest .sav matches.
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
    // chopped(2) drops ".*", so save.* is tried again as save and *.* as *; names containing a dot
    // get no second try.
    return pattern.endsWith(u".*") && !name.contains(u'.') &&
           wildcardMatch(name, pattern.chopped(2));
}

}  // namespace ravizo::client
