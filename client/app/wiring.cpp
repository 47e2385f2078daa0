/*
 * Fills the browser's transfer hooks and the transfer code's restore and local-request handlers
 * with lambdas. Each hook first points the transfer code at the browser that raised the action,
 * then hands off to a download, upload, connection or save routine. bindHost and the SaveHost
 * callbacks share the current channel through one function-local QPointer. A save command issued
 * later therefore goes out on the most recently bound browser's channel, and it fails quietly once
 * that channel is destroyed.
 */
#include "client/app/wiring.h"

#include <QPointer>

#include "client/net/commandchannel.h"
#include "client/net/eventsocket.h"
#include "client/saves/gamesaves.h"
#include "client/saves/localrequest.h"
#include "client/transfer/transfer.h"
#include "client/transfer/uploadlist.h"
#include "client/ui/transferhooks.h"
#include "client/util/pickers.h"

namespace disk {

namespace {

using ravizo::client::BrowserContext;
using ravizo::client::EventSocket;
using ravizo::client::IncomingConnection;
using ravizo::client::MainChannel;

// The browser's command socket of the moment; the game saves send their commands on it.
QPointer<MainChannel>& currentChannel() {
    // QPointer resets itself to null when the MainChannel is destroyed, so sendCommand below
    // returns false instead of using a dangling pointer.
    static QPointer<MainChannel> channel;
    return channel;
}

// Every action starts here, so the transfer code always talks through the live browser.
void bindHost(const BrowserContext& context) {
    currentChannel() = context.channel;
    // A context without a channel gives the transfer code a null socket.
    SetTransferHost(context.window, context.channel ? &context.channel->socket() : nullptr);
}

SaveHost saveHost() {
    SaveHost host;
    // No bound browser and a failed send both come back as false, so the save code sees a single
    // failure case.
    host.sendCommand = [](const QString& text) {
        MainChannel* channel = currentChannel();
        return channel && channel->send(text).ok();
    };
    host.setSaveTransferMode = [](SaveTransferMode mode) {
        pendingTransfer().saveTransferMode = static_cast<int>(mode);
    };
    host.saveTransferPending = [] {
        // Pending means setSaveTransferMode recorded a mode other than NoSaveTransfer and the
        // transfer code reports nothing running.
        return pendingTransfer().saveTransferMode != NoSaveTransfer && !TransferRunning();
    };
    return host;
}

// Picker results shorter than this are a cancelled dialog.
bool picked(const QString& text) { return text.size() > 3; }

}  // namespace

void ConnectWindowsToTransfers() {
    auto& hooks = ravizo::client::transferHooks();
    hooks.download = [](const BrowserContext& context, const QStringList& names) {
        bindHost(context);
        // bindHost runs before this check, so even an empty selection rebinds the host.
        if (names.isEmpty()) return;
        QList<ListEntry> entries;
        for (const QString& name : names) entries.append(ListEntry{name, 1});
        RequestDownload(entries, BrowseForFolder(context.window));
    };
    hooks.uploadFolder = [](const BrowserContext& context) {
        bindHost(context);
        const QString folder = BrowseForFolder(context.window);
        // A cancelled dialog returning "", or any text of three characters or fewer, leaves the
        // upload list untouched.
        if (picked(folder)) SetUPList(folder);
    };
    hooks.uploadFiles = [](const BrowserContext& context) {
        bindHost(context);
        const QString files = PickFiles(context.window, QStringLiteral("*.*"), QString(), true);
        if (picked(files)) SetUPList(files);
    };
    hooks.uploadDropped = [](const BrowserContext& context, const QStringList& paths) {
        bindHost(context);
        UploadDroppedItems(paths);
    };
    hooks.incomingConnection = [](const BrowserContext& context,
                                  const IncomingConnection& connection) {
        bindHost(context);
        // Without a listener the request is dropped after the host has been rebound.
        if (context.listener) DispatchConnection(*context.listener, connection.requestId);
    };
    hooks.cancelTransfer = [] { CancelTransfer(); };

    // Each restore builds a fresh SaveHost whose callbacks read currentChannel when they are
    // called, not when the hook was set.
    SetRestoreSaveHandler([](int gameId) { RestoreSave(gameId, saveHost()); });
    SetLocalRequestHandler([](EventSocket& listener, qintptr requestId) {
        // Parented to the listener; when accept fails it is deleted at once.
        auto* connection = new EventSocket(&listener);
        connection->setProtocol(EventSocket::Tcp);
        if (connection->accept(requestId).ok())
            AcceptLocalRequest(connection, saveHost());
        else
            delete connection;
    });
}

}  // namespace disk
