// The client's small operating-system operations: the program folder, waits that keep the
// windows alive, file and folder tests, folder creation, message boxes, window flags and
// file-type icons. Paths are client-form texts (paths.h) and become native only here.
//
// The operations on another process's windows by handle (WindowAlive, CloseWindowByHandle,
// ShowWindowTop) live in client/app/windowcontrol.h, beside the local socket they need.
//
// UI thread only.
#pragma once

#include <QIcon>
#include <QString>
#include <functional>

class QWidget;

namespace disk {

// Folder of the running program file, without a trailing separator; worked out on the
// first call and kept.
QString ProgramFolder();

// Returns after `milliseconds`, letting window events run meanwhile (1 ms sleep per turn).
void WaitMs(int milliseconds);

// The computer's name in upper case, at most 255 characters.
QString ComputerName();

// True when something (file or folder) stands at the path.
bool FileExists(const QString& path);

// True when the path is an existing folder.
bool IsFolder(const QString& path);

// Size in bytes of a regular file that can be opened for reading; 0 otherwise.
qint64 FileLength(const QString& path);

// Creates each missing folder along `path` (a trailing separator is implied), one level at
// a time. The first three characters (a drive root such as C:\) are never created.
// Failures are ignored: callers find out when they use the folder.
void MakeFolderChain(const QString& path);

// Deletes the file; a failure is ignored.
void DeleteFileQuietly(const QString& path);

// Message box styles and results, by the numbers the callers pass around.
inline constexpr int kMsgOkOnly = 0;
inline constexpr int kMsgOkCancel = 1;
inline constexpr int kMsgYesNo = 4;
inline constexpr int kMsgCritical = 16;
inline constexpr int kMsgQuestion = 32;
inline constexpr int kMsgExclamation = 48;
inline constexpr int kMsgInformation = 64;
inline constexpr int kMsgResultOk = 1;
inline constexpr int kMsgResultCancel = 2;
inline constexpr int kMsgResultYes = 6;
inline constexpr int kMsgResultNo = 7;

// A modal message box without an owner window: `style` is one button set plus at most one
// icon (kMsgOkOnly | kMsgInformation). Returns the button pressed. The transfers, the game
// saves and the start-up show theirs through here; the windows' own boxes, which belong to
// a window, go through showMessage() of client/ui/messages.h.
int ShowMessage(const QString& text, const QString& title, int style = kMsgOkOnly);

// Replaces what ShowMessage does (tests record the messages instead of showing them);
// an empty handler restores the message box. Returns the handler it replaces.
using MessageHandler = std::function<int(const QString& text, const QString& title, int style)>;
MessageHandler SetMessageHandler(MessageHandler handler);

// Keeps the window above all others, or not, without moving or resizing it.
void SetTopmost(QWidget* window, bool on);

// The form's caption and its window title.
void SetFormCaption(QWidget* form, const QString& text);

// The system's icon for a file-name pattern such as "*.txt", looked up from the pattern
// alone (no file is read); a plain file icon for types the system does not know.
QIcon FileIcon(const QString& pattern);

}  // namespace disk
