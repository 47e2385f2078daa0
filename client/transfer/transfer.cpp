/*
 * Keeps the client-wide transfer state in function-local statics: the pending record, the host
 * window and command socket, the restore and local-request hooks, and the event emitter.
 * DispatchConnection() reads the pending record to choose the conversation for each incoming
 * connection. A transfer runs only for a peer at the engine's address, and a loopback peer reaches
 * the local handler only when nothing is pending. RequestDownload() fills the pending record
 * before sending its command. CancelTransfer() sets the flag and queues checkCancel() on the
 * running conversation.
 */
#include "client/transfer/transfer.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QPointer>
#include <QWidget>

#include "client/net/clientstate.h"
#include "client/net/commandchannel.h"
#include "client/net/eventsocket.h"
#include "client/transfer/conversation.h"
#include "client/util/api.h"
#include "client/util/paths.h"

namespace disk {

namespace {

using ravizo::client::clientState;
using ravizo::client::EventSocket;

// QPointers become null when the window or socket is destroyed, so the getters never return a
// dangling pointer.
struct Host {
    QPointer<QWidget> window;
    QPointer<EventSocket> commandSocket;
};

Host& host() {
    static Host instance;
    return instance;
}

std::function<void(int)>& restoreSaveHandler() {
    static std::function<void(int)> handler;
    return handler;
}

std::function<void(EventSocket&, qintptr)>& localRequestHandler() {
    static std::function<void(EventSocket&, qintptr)> handler;
    return handler;
}

// Whether `peer` is an address of the configured engine. A host name is looked up here,
// as the command channel does for each datagram.
bool isEngineAddress(const QString& peer) {
    // A peer text that does not parse gives a null address and is never taken for the engine.
    const QHostAddress address(peer);
    const QString server = clientState().serverAddress.trimmed();
    if (address.isNull() || server.isEmpty()) return false;
    QHostAddress literal;
    // A literal server address is compared without any lookup; the conversion makes an IPv4-mapped
    // IPv6 peer such as ::ffff:a.b.c.d equal to a.b.c.d.
    if (literal.setAddress(server))
        return literal.isEqual(address, QHostAddress::ConvertV4MappedToIPv4);
    // QHostInfo::fromName() resolves synchronously, so the UI thread waits for the lookup.
    const QList<QHostAddress> addresses = QHostInfo::fromName(server).addresses();
    for (const QHostAddress& candidate : addresses)
        if (candidate.isEqual(address, QHostAddress::ConvertV4MappedToIPv4)) return true;
    return false;
}

}  // namespace

PendingTransfer& pendingTransfer() {
    static PendingTransfer state;
    return state;
}

void SetTransferHost(QWidget* mainWindow, EventSocket* commandSocket) {
    host().window = mainWindow;
    host().commandSocket = commandSocket;
}

QWidget* transferWindow() { return host().window; }

EventSocket* transferCommandSocket() { return host().commandSocket; }

void DispatchConnection(EventSocket& listener, qintptr requestId) {
    // One pending state serves one conversation at a time.
    if (Conversation::current()) return;
    // The checks run in this order: download target, upload base, save mode 1, save mode 2, then
    // the loopback request. A non-engine peer matching a pending transfer leaves the connection
    // unaccepted and never reaches the local handler.
    const PendingTransfer& pending = pendingTransfer();
    const QString peer = listener.remoteHostIP();
    const bool fromEngine = isEngineAddress(peer);
    if (!pending.downloadTarget.isEmpty()) {
        if (fromEngine) ReceiveDownloadFiles(requestId);
    } else if (!pending.uploadBase.isEmpty()) {
        if (fromEngine) SendUploadFiles(requestId);
    } else if (pending.saveTransferMode == 1) {
        if (fromEngine) SendSaveArchive(requestId);
    } else if (pending.saveTransferMode == 2) {
        if (fromEngine) ReceiveSaveArchive(requestId);
    } else if (QHostAddress(peer).isLoopback() && localRequestHandler()) {
        localRequestHandler()(listener, requestId);
    }
}

void CancelTransfer() {
    pendingTransfer().cancelTransfer = true;
    // The transfer finds the flag at its next step, after the chunk on its way.
    if (Conversation* running = Conversation::current())
        QMetaObject::invokeMethod(running, &Conversation::checkCancel, Qt::QueuedConnection);
}

bool TransferRunning() { return Conversation::current() != nullptr; }

// Example: entries "..", "a.txt" and "dir" give names "a.txt*dir*", and target "C:\dl" becomes
// "C:\dl\". The command is then "userdown|local|user|path|a.txt*dir*".
bool RequestDownload(const QList<ListEntry>& selected, const QString& targetFolder) {
    if (targetFolder.size() < 3) return false;
    QString names;
    for (const ListEntry& entry : selected)
        if (entry.imageIndex != 0) names += entry.text + u'*';
    PendingTransfer& pending = pendingTransfer();
    if (names.isEmpty()) {
        pending.downloadTarget.clear();
        return false;
    }
    pending.downloadTarget = targetFolder.endsWith(u'\\') ? targetFolder : targetFolder + u'\\';
    pending.uploadBase.clear();
    // Without a command socket the download stays pending and true is still returned.
    if (EventSocket* socket = transferCommandSocket()) {
        const auto& state = clientState();
        ravizo::client::sendCommand(QStringLiteral("userdown|") + state.localAddress + u'|' +
                                        state.currentUser + u'|' + state.currentPath + u'|' +
                                        names,
                                    *socket);
    }
    return true;
}

QString SaveArchivePath() {
    const QString& folder = clientState().programFolder;
    // Falls back to ProgramFolder() while the client state has no program folder.
    return SaveArchivePath(folder.isEmpty() ? ProgramFolder() : folder);
}

void SetRestoreSaveHandler(std::function<void(int gameId)> restoreSave) {
    restoreSaveHandler() = std::move(restoreSave);
}

void runRestoreSave(int gameId) {
    if (restoreSaveHandler()) restoreSaveHandler()(gameId);
}

void SetLocalRequestHandler(std::function<void(EventSocket& listener, qintptr requestId)> handler) {
    localRequestHandler() = std::move(handler);
}

TransferEvents& transferEvents() {
    static TransferEvents events;
    return events;
}

}  // namespace disk
