// The upload list builder: turns a picked folder, picked files or dropped items into an
// upload plan (the local files, the base cut from their names, the remote folder and the
// total size). The session checks the plan against the free space and the names the
// protocol can carry, then sends "userup|".
//
// Lists hold full local paths in client form; names sent are their paths below the base.
// Listing lets window events run every 50 entries. UI thread only.
#pragma once

#include <QString>
#include <QStringList>

namespace ravizo::client {

// What a listing collected.
struct CollectedFiles {
    QStringList files;       // full local paths, in sending order
    quint64 totalBytes = 0;  // sum of their sizes
    QString unsendable;      // the first item whose name the protocol cannot carry, or ""
};

// Appends to `into` every file below `folder` whose name matches `pattern`, in the order
// of walkFolder (client/util/folderwalk.h): name order, a folder's own entries before
// its sub-folders'. Folders themselves are not listed, so empty ones contribute nothing;
// links to folders are not followed; pipes and devices are left out.
void listFolderFiles(const QString& folder, const QString& pattern, CollectedFiles& into);

// Each dropped file, and every file below each dropped folder.
CollectedFiles listDroppedItems(const QStringList& paths);

// Whether the engine's list can carry `name` (one native file or folder name): no "*"
// (the list separator), no "\" (a separator on the engine's side), no "|" and no control
// characters.
bool sendableName(const QString& name);

struct UploadPlan {
    QString base;          // local folder ending in "\" cut from the names sent
    CollectedFiles list;
    QString remoteFolder;  // "\a\b\" below which the engine stores the files
};

// What a picker returned: a folder (its files go below a remote folder of the same name in
// `currentPath`), one file, or several files (the folder, a zero character and the names
// separated by zero characters).
UploadPlan planPickedUpload(const QString& pickedText, const QString& currentPath);

// Items dropped on the list (native or client-form paths) into `currentPath`: files under
// their own names, folders with their own name in front of every path below them.
UploadPlan planDroppedUpload(const QStringList& droppedPaths, const QString& currentPath);

// The name the engine gets for `file`: its path below `base`. A file outside it (a drop
// from several folders) goes under its own name.
QString uploadName(const QString& file, const QString& base);

}  // namespace ravizo::client
