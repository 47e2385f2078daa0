/*
 * Builds the pending upload from a picked folder, picked files or dropped items, checks its size
 * against the free space and sends the "userup|" command. ListFolderFiles walks folders
 * recursively and feeds a module-wide collection through collect(). TakeLists hands that
 * collection out and empties it, so each pass must end with TakeLists before the next one starts.
 * While a ListingPass lives, the listing flag makes SetUPList and UploadDroppedItems refuse a
 * second upload started from events processed during the walk. Both entry points set UploadBase
 * first and then call requestUpload, which either stores the list or clears that base again.
 */
#include "client/transfer/uploadlist.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <utility>

#include "client/language/mlanguage.h"
#include "client/net/clientstate.h"
#include "client/net/commandchannel.h"
#include "client/transfer/conversation.h"
#include "client/transfer/transfer.h"
#include "client/util/api.h"
#include "client/util/paths.h"

namespace disk {

namespace {

using ravizo::client::clientState;

// Counted per call of ListFolderFiles and only over matching entries, so events run at the 50th,
// 100th and later matches of each folder.
constexpr int kEventsEvery = 50;
constexpr qsizetype kGrowBy = 1000;
const QString kAllFiles = QStringLiteral("*.*");

// A function-local static, created on first use and shared by every listing pass until TakeLists
// empties it.
CollectedFiles& collected() {
    static CollectedFiles files;
    return files;
}

// True only while a ListingPass object is alive.
bool listing = false;

// Marks a listing pass for its lifetime.
class ListingPass {
public:
    ListingPass() { listing = true; }
    ~ListingPass() { listing = false; }
    ListingPass(const ListingPass&) = delete;
    ListingPass& operator=(const ListingPass&) = delete;
};

void collect(const QString& path, quint64 size) {
    QStringList& files = collected().files;
    // When the list is full, its capacity grows by a fixed 1000 slots: for example, a list holding
    // 1000 of 1000 reserves room for 2000 before appending.
    if (files.size() == files.capacity()) files.reserve(files.capacity() + kGrowBy);
    files.append(path);
    collected().totalBytes += size;
}

QString withSeparator(const QString& folder) {
    // "C:\a" becomes "C:\a\", while "C:\a\" is returned unchanged.
    return folder.endsWith(u'\\') ? folder : folder + u'\\';
}

// A dropped path in client form without trailing separators, so that its parent is the
// folder it was dropped from.
QString droppedPath(const QString& path) {
    // After conversion to client form, trailing backslashes are chopped, but at least one
    // character is always kept: "D:\dir\\" becomes "D:\dir", and a lone "\" stays as it is.
    QString out = toClientPath(path);
    while (out.size() > 1 && out.endsWith(u'\\')) out.chop(1);
    return out;
}

// The size check and the request, with UploadBase already set.
bool requestUpload(CollectedFiles list, const QString& remoteFolder) {
    PendingTransfer& pending = pendingTransfer();
    const auto& state = clientState();
    // Bytes become megabytes by dividing by 1024 twice, so 5,242,880 bytes gives 5.0, which is
    // compared directly with state.freeSpace.
    const float megabytes = static_cast<float>(static_cast<double>(list.totalBytes) / 1024 / 1024);
    if (megabytes > state.freeSpace) {
        ShowMessage(clientLanguage().GetLang(QStringLiteral("Mavrel"), QStringLiteral("TxT2")),
                    state.messageTitle, kMsgOkOnly | kMsgInformation);
        // On refusal, the UploadBase the caller set is cleared, so nothing of this attempt stays
        // pending.
        pending.uploadBase.clear();
        return false;
    }
    // The files move into the pending transfer, and any download target is dropped.
    pending.uploadList = std::move(list.files);
    pending.downloadTarget.clear();
    // The command goes out only if a command socket exists, yet true is returned either way.
    if (ravizo::client::EventSocket* socket = transferCommandSocket())
        ravizo::client::sendCommand(QStringLiteral("userup|") + state.localAddress + u'|' +
                                        state.currentUser + u'|' + remoteFolder,
                                    *socket);
    return true;
}

}  // namespace

bool MatchesPattern(const QString& name, const QString& pattern) {
    return ListingMatch(name, pattern);
}

void ListFolderFiles(const QString& folder, const QString& pattern) {
    const QString base = withSeparator(folder);
    QDirIterator entries(toNativePath(base),
                         QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    QStringList subFolders;
    int seen = 0;
    while (entries.hasNext()) {
        entries.next();
        const QFileInfo info = entries.fileInfo();
        const QString name = info.fileName();
        // The pattern filters folders as well: a sub-folder whose name does not match is never
        // descended into.
        if (!MatchesPattern(name, pattern)) continue;
        if (++seen % kEventsEvery == 0) QCoreApplication::processEvents();
        if (info.isDir()) {
            // Folder links are skipped, which also keeps the walk from looping through a link back
            // to an ancestor.
            if (!info.isSymLink()) subFolders.append(name);
        } else {
            // A negative size reported by QFileInfo counts as 0 bytes.
            collect(base + name, static_cast<quint64>(std::max<qint64>(info.size(), 0)));
        }
    }
    // Sub-folders are walked only after all of this folder's files, depth first, with the same
    // pattern.
    for (const QString& sub : subFolders) ListFolderFiles(base + sub + u'\\', pattern);
}

CollectedFiles ListDroppedItems(const QStringList& paths) {
    for (const QString& path : paths) {
        if (IsFolder(path))
            ListFolderFiles(path, kAllFiles);
        else
            collect(path, static_cast<quint64>(FileLength(path)));
    }
    return TakeLists();
}

CollectedFiles TakeLists() {
    CollectedFiles out = std::exchange(collected(), {});
    // An empty pass still yields one entry, the empty text, so an empty picked folder passes the
    // size check and sends a list of one empty path.
    if (out.files.isEmpty()) out.files.append(QString());
    return out;
}

bool SetUPList(const QString& pickedText) {
    // Refused while a listing pass runs, because events processed inside ListFolderFiles can reach
    // this function again.
    if (listing) return false;
    // A zero character marks a multi-file pick: the text before it is the folder and the names
    // follow it.
    const qsizetype zero = pickedText.indexOf(QChar(0));
    PendingTransfer& pending = pendingTransfer();
    QString remoteFolder = clientState().currentPath;
    CollectedFiles list;
    if (zero < 0 && IsFolder(pickedText)) {
        const QString folder = withSeparator(pickedText);
        {
            ListingPass pass;
            ListFolderFiles(folder, kAllFiles);
            list = TakeLists();
        }
        pending.uploadBase = folder;
        // The picked folder's last name plus a backslash is appended to the current remote path,
        // so its files land in a remote folder of that name.
        remoteFolder += LastFolderName(folder) + u'\\';
    } else if (zero < 0) {
        // The base keeps everything up to and including the last backslash: "C:\a\b.txt" gives
        // "C:\a\". A text without any backslash gives an empty base.
        pending.uploadBase = pickedText.left(pickedText.lastIndexOf(u'\\') + 1);
        list.files.append(pickedText);
        list.totalBytes = static_cast<quint64>(FileLength(pickedText));
    } else {
        const QString folder = withSeparator(pickedText.left(zero));
        // SkipEmptyParts drops the empty piece left by a trailing zero character or by two zeros
        // in a row.
        const QStringList names = pickedText.mid(zero + 1).split(QChar(0), Qt::SkipEmptyParts);
        for (const QString& name : names) {
            list.files.append(folder + name);
            list.totalBytes += static_cast<quint64>(FileLength(folder + name));
        }
        pending.uploadBase = folder;
    }
    return requestUpload(std::move(list), remoteFolder);
}

bool UploadDroppedItems(const QStringList& droppedPaths) {
    if (listing || droppedPaths.isEmpty()) return false;
    QStringList paths;
    for (const QString& path : droppedPaths) paths.append(droppedPath(path));
    CollectedFiles list;
    {
        ListingPass pass;
        list = ListDroppedItems(paths);
    }
    // The base is taken from the first dropped item's parent, so every dropped path is made
    // relative to that one folder.
    pendingTransfer().uploadBase = ParentFolder(paths.first()) + u'\\';
    // Dropped items go straight into the current remote folder, with no extra folder level added.
    return requestUpload(std::move(list), clientState().currentPath);
}

}  // namespace disk
