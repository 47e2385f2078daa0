// The upload list builder: turns a picked folder, picked files or dropped items into the
// pending upload (UploadList, UploadBase), checks its size against the free space and
// sends "userup|". The engine's connection back then runs the upload (transfer.h).
//
// Lists hold full local paths in client form; names sent are their paths below
// UploadBase. A listing pass (ListFolderFiles ... TakeLists) collects into one list and
// total shared by the module; window events run during it, and a second pass started from
// them is refused. UI thread only.
#pragma once

#include <QString>
#include <QStringList>

namespace disk {

// What a listing pass collected.
struct CollectedFiles {
    QStringList files;         // full local paths, in sending order
    quint64 totalBytes = 0;    // sum of their sizes
};

// Appends to the collected list every file below `folder` whose name matches `pattern`:
// the plain entries of a folder first (in listing order, hidden and system files too),
// then each matching sub-folder, depth first. Folders themselves are not listed, so empty
// ones contribute nothing; links to folders are not followed. Window events run after
// every 50 entries.
void ListFolderFiles(const QString& folder, const QString& pattern);

// Appends each dropped file, and every file below each dropped folder, then hands the
// result out with TakeLists().
CollectedFiles ListDroppedItems(const QStringList& paths);

// Hands out the collected list and total and empties both. An empty collection comes out
// as a list holding one empty text.
CollectedFiles TakeLists();

// The system's wildcard match of a file or folder name: "*" and "?", case ignored, and a
// pattern ending in ".*" also matches names without an extension ("*.*" matches all).
bool MatchesPattern(const QString& name, const QString& pattern);

// Uploads what a picker returned: a folder (its files go below a remote folder of the same
// name in the current folder), one file, or several files (the folder, a zero character
// and the names separated by zero characters). True when "userup|" was sent; false when
// the upload is larger than the free space (the user is told) or a listing pass runs.
bool SetUPList(const QString& pickedText);

// Uploads items dropped on the main window's list (native or client-form paths) into the
// current folder: files under their own names, folders with their own name in front of
// every path below them. True when "userup|" was sent.
bool UploadDroppedItems(const QStringList& droppedPaths);

}  // namespace disk
