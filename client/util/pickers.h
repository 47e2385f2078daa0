// The folder and file pickers of the client, on Qt's file dialogs. Both run a modal dialog
// (events keep flowing while it is open) and return client-form path texts; "" means the
// user cancelled. UI thread only.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace ravizo::client {

// A folder chosen by the user, ending in "\" unless it is a root (C:\, or \ on POSIX).
// The dialog is owned by `owner` (may be null) and starts at the desktop.
QString browseForFolder(QWidget* owner);

// Files chosen in a dialog titled "File Open" with one filter entry ("All File" for "*.*",
// otherwise labelled with `filter`), starting in `initialFolder` unless it is blank. The
// result is fileSelectionText of the choice; with `multiple` false one file at most.
QString pickFiles(QWidget* owner, const QString& filter, const QString& initialFolder,
                  bool multiple);

// The result texts of the two pickers, for a chosen folder and for chosen files (native
// or client form). One file gives its full path; several give their folder, a zero
// character, and the file names separated by zero characters; none gives "".
QString folderSelectionText(const QString& folder);
QString fileSelectionText(const QStringList& files);

}  // namespace ravizo::client
