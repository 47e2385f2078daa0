// File and game-save transfers, the client's side. The client never connects for a
// transfer: a window sends a transfer command to the engine, records what it waits for in
// the pending-transfer state, and the engine connects back to the client's listener on
// TCP 11437. The listener hands each incoming connection to DispatchConnection(), which
// picks the conversation from the pending state and runs it on a socket of its own:
//
//   DownloadTarget set                   -> receive the listed files into it ("userdown")
//   else UploadBase empty, save mode 1   -> send the backup archive ("upsave")
//   else UploadBase empty, save mode 2   -> receive the restore archive ("downsave")
//   else UploadBase empty, other modes   -> a local program's game-save request
//   else                                 -> send UploadList ("userup")
//
// Each conversation is a small state machine driven by its socket's signals and a
// deadline timer; DispatchConnection() returns at once. The file transfers show the
// progress window (copypro.h) over the main window, which stays disabled meanwhile.
//
// Wiring, once the main window has started its command socket and listener:
//
//   disk::SetTransferHost(mainWindow, &mainChannel->socket());
//   connect(tcpListen, &EventSocket::connectionRequest, mainWindow,
//           [tcpListen](qintptr id) { disk::DispatchConnection(*tcpListen, id); });
//
// Download button and menu item:  RequestDownload(selected entries, BrowseForFolder(...))
// Upload menu items and the drop:  SetUPList(), UploadDroppedItems()  (uploadlist.h)
// Progress window close, main window unload:  CancelTransfer()
//
// UI thread only.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace ravizo::client {
class EventSocket;
}

namespace disk {

// What the client waits for from the engine, one instance for the whole client.
struct PendingTransfer {
    QString downloadTarget;  // local folder ending in "\" of the requested download, or ""
    QString uploadBase;      // local folder ending in "\" cut from the upload's names, or ""
    QStringList uploadList;  // local files of the pending upload, in sending order
    int saveTransferMode = 0;  // 0 none, 1 backup archive to send, 2 restore archive expected
    bool cancelTransfer = false;  // a running file transfer ends at its next step
};

PendingTransfer& pendingTransfer();

// The main window (owner of the progress window, disabled during file transfers) and its
// command socket (listing and usage requests after an upload, the transfer commands).
// Either may be null: no window is disabled and nothing is requested then.
void SetTransferHost(QWidget* mainWindow, ravizo::client::EventSocket* commandSocket);

// The listener's connection event. Runs the conversation the pending state asks for on a
// socket of its own, or leaves the connection unaccepted (the listener then closes it): a
// transfer connection from any address but the engine's, a local request from anywhere
// but this computer, any connection while a transfer runs, an upload or download that is
// no longer pending.
void DispatchConnection(ravizo::client::EventSocket& listener, qintptr requestId);

// Asks the running file transfer (upload or download) to end after its current chunk. A
// file transfer clears the flag when it starts, so a late cancel never ends the next one.
void CancelTransfer();

// True while a conversation runs.
bool TransferRunning();

// One entry of the main window's list: its text and its image index (0 the parent entry
// "..", 1 a folder, 2 and up a file).
struct ListEntry {
    QString text;
    int imageIndex = 0;
};

// Requests a download of the `selected` entries (list order) into `targetFolder`, the
// folder chooser's result: records the pending download and sends "userdown|". False, with
// nothing sent, when the chooser was cancelled (a text shorter than 3 characters) or the
// selection holds nothing but the parent entry (which also drops a pending download).
bool RequestDownload(const QList<ListEntry>& selected, const QString& targetFolder);

// The temporary game-save archive: "SaveTmp.zip" in the program folder.
QString SaveArchivePath();

// What a successful restore download does with the archive, given the game id; the game
// saves set it. Without one the archive stays for the next start to remove.
void SetRestoreSaveHandler(std::function<void(int gameId)> restoreSave);

// Who takes a local program's game-save request: called with the listener and the request
// id inside the connection event, for connections from this computer only.
void SetLocalRequestHandler(
    std::function<void(ravizo::client::EventSocket& listener, qintptr requestId)> handler);

enum class TransferKind { fileUpload, fileDownload, saveUpload, saveDownload };

// Start and end of every conversation, for whoever wants to follow them.
class TransferEvents : public QObject {
    Q_OBJECT

signals:
    void started(disk::TransferKind kind);
    // After the conversation's own end steps; `completed` when everything went through.
    void finished(disk::TransferKind kind, bool completed);
};

TransferEvents& transferEvents();

}  // namespace disk
