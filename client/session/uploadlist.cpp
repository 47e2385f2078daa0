#include "client/session/uploadlist.h"

#include <QFileInfo>
#include <algorithm>

#include "client/util/api.h"
#include "client/util/folderwalk.h"
#include "client/util/paths.h"

namespace ravizo::client {

namespace {

const QString kAllFiles = QStringLiteral("*.*");

QString withSeparator(const QString& folder) {
    return folder.endsWith(u'\\') ? folder : folder + u'\\';
}

// A dropped path in client form without trailing separators, so that its parent is the
// folder it was dropped from.
QString droppedPath(const QString& path) {
    QString out = toClientPath(path);
    while (out.size() > 1 && out.endsWith(u'\\')) out.chop(1);
    return out;
}

// The native path of a client-form path that is not there as it reads: the deepest folder
// that is, and below it the rest with its "\" kept, the one native name it may have been.
QString nativeNameOf(const QString& path) {
    qsizetype cut = path.size();
    while ((cut = path.lastIndexOf(u'\\', cut - 1)) > 0)
        if (QFileInfo(toNativePath(path.left(cut))).isDir()) break;
    if (cut <= 0) cut = 0;
    return toNativePath(path.left(cut)) + u'/' + path.mid(cut + 1);
}

// A picked or dropped item named in client form: a native name holding "\" turned into a
// path that is not there, so it is checked on the disk as well as by its text.
void checkItem(const QString& path, CollectedFiles& into) {
    if (!into.unsendable.isEmpty()) return;
    const QString name = path.mid(path.lastIndexOf(u'\\') + 1);
    if (!QFileInfo::exists(toNativePath(path)))
        into.unsendable = nativeNameOf(path);
    else if (!sendableName(name))
        into.unsendable = toNativePath(path);
}

void addFile(const QString& path, CollectedFiles& into) {
    checkItem(path, into);
    into.files.append(path);
    into.totalBytes += static_cast<quint64>(fileLength(path));
}

}  // namespace

bool sendableName(const QString& name) {
    return std::none_of(name.begin(), name.end(), [](QChar c) {
        return c == u'*' || c == u'\\' || c == u'|' || c.unicode() < 0x20 || c.unicode() == 0x7f;
    });
}

void listFolderFiles(const QString& folder, const QString& pattern, CollectedFiles& into) {
    walkFolder(folder, pattern, [&into](const QFileInfo& entry, const QString& path) {
        if (into.unsendable.isEmpty() && !sendableName(entry.fileName()))
            into.unsendable = entry.filePath();
        if (!isWalkedFile(entry)) return;
        into.files.append(path);
        into.totalBytes += static_cast<quint64>(std::max<qint64>(entry.size(), 0));
    });
}

CollectedFiles listDroppedItems(const QStringList& paths) {
    CollectedFiles out;
    for (const QString& path : paths) {
        if (isFolder(path)) {
            checkItem(path, out);
            listFolderFiles(path, kAllFiles, out);
        } else {
            addFile(path, out);
        }
    }
    return out;
}

UploadPlan planPickedUpload(const QString& pickedText, const QString& currentPath) {
    const qsizetype zero = pickedText.indexOf(QChar(0));
    UploadPlan plan;
    plan.remoteFolder = currentPath;
    if (zero < 0 && isFolder(pickedText)) {
        plan.base = withSeparator(pickedText);
        checkItem(droppedPath(pickedText), plan.list);
        listFolderFiles(plan.base, kAllFiles, plan.list);
        plan.remoteFolder += lastFolderName(plan.base) + u'\\';
        // The engine makes the remote folder for an empty one too.
        if (plan.list.files.isEmpty()) plan.list.files.append(QString());
    } else if (zero < 0) {
        plan.base = pickedText.left(pickedText.lastIndexOf(u'\\') + 1);
        addFile(pickedText, plan.list);
    } else {
        plan.base = withSeparator(pickedText.left(zero));
        const QStringList names = pickedText.mid(zero + 1).split(QChar(0), Qt::SkipEmptyParts);
        for (const QString& name : names) addFile(plan.base + name, plan.list);
    }
    return plan;
}

UploadPlan planDroppedUpload(const QStringList& droppedPaths, const QString& currentPath) {
    UploadPlan plan;
    plan.remoteFolder = currentPath;
    if (droppedPaths.isEmpty()) return plan;
    QStringList paths;
    for (const QString& path : droppedPaths) paths.append(droppedPath(path));
    plan.list = listDroppedItems(paths);
    if (plan.list.files.isEmpty()) plan.list.files.append(QString());
    plan.base = parentFolder(paths.first()) + u'\\';
    return plan;
}

QString uploadName(const QString& file, const QString& base) {
    if (file.startsWith(base)) return file.mid(base.size());
    return file.mid(file.lastIndexOf(u'\\') + 1);
}

}  // namespace ravizo::client
