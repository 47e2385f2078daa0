// The client's small operating-system operations: the program folder, waits that keep the
// windows alive, file and folder tests, folder creation and window flags. Paths are
// client-form texts (paths.h) and become native only here. Message boxes are
// client/ui/messages.h, file-type icons client/ui/icons.h.
//
// The operations on another process's windows by handle (windowAlive, closeWindowByHandle,
// showWindowTop) live in client/app/windowcontrol.h, beside the local socket they need.
//
// UI thread only.
#pragma once

#include <QString>

class QWidget;

namespace ravizo::client {

// Folder of the running program file, without a trailing separator; worked out on the
// first call and kept.
QString programFolder();

// Returns after `milliseconds`, letting window events run meanwhile (1 ms sleep per turn);
// whatever fell due during the wait has run when it returns, however late the thread ran.
void waitMs(int milliseconds);

// The computer's name in upper case, at most 255 characters.
QString computerName();

// True when something (file or folder) stands at the path.
bool fileExists(const QString& path);

// True when the path is an existing folder.
bool isFolder(const QString& path);

// Size in bytes of a regular file that can be opened for reading; 0 otherwise.
qint64 fileLength(const QString& path);

// Creates each missing folder along `path` (a trailing separator is implied), one level at
// a time. The first three characters (a drive root such as C:\) are never created.
// Failures are ignored: callers find out when they use the folder.
void makeFolderChain(const QString& path);

// Deletes the file; a failure is ignored.
void deleteFileQuietly(const QString& path);

// Keeps the window above all others, or not, without moving or resizing it.
void setTopmost(QWidget* window, bool on);

// The form's caption and its window title.
void setFormCaption(QWidget* form, const QString& text);

}  // namespace ravizo::client
