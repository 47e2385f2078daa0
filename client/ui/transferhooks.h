// Where the disk browser hands work to the transfer code (downloads, uploads, the progress
// window, incoming connections on the transfer listener). Until that code fills in a hook
// the action does nothing, and an incoming connection nobody accepts is closed. One set of
// hooks for the client, set once at start-up. UI thread only.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QStringList>
#include <QtGlobal>
#include <functional>

class QWidget;

namespace ravizo::client {

class EventSocket;
class MainChannel;

// What a hook may use of the disk browser.
struct BrowserContext {
    QWidget* window = nullptr;         // owner of pickers and the progress window
    MainChannel* channel = nullptr;    // the browser's command socket
    EventSocket* listener = nullptr;   // the transfer listener on TCP 11437
};

// A connection offered on the transfer listener by a peer the browser lets through: the
// engine's address (a transfer) or loopback (a hand-over from a second client instance);
// with the engine on this PC both hold. Accept it with EventSocket::accept(requestId)
// inside the hook; it is closed when the hook returns without doing so. A routine must
// only take connections of its own kind: transfers need fromEngine, hand-overs
// fromLoopback.
struct IncomingConnection {
    qintptr requestId = 0;
    QString peer;
    bool fromEngine = false;
    bool fromLoopback = false;
};

struct TransferHooks {
    // Download button and menu item; `names` are the selected entries without "..".
    std::function<void(const BrowserContext&, const QStringList& names)> download;
    // Upload submenu: a folder, or files.
    std::function<void(const BrowserContext&)> uploadFolder;
    std::function<void(const BrowserContext&)> uploadFiles;
    // Local files and folders dropped on the list, in client form ("\" separators).
    std::function<void(const BrowserContext&, const QStringList& paths)> uploadDropped;
    std::function<void(const BrowserContext&, const IncomingConnection&)> incomingConnection;
    // The browser unloads: stop a running transfer, then unload the progress window.
    std::function<void()> cancelTransfer;
    std::function<void()> unloadProgress;
};

// The client's hooks.
TransferHooks& transferHooks();

// The engine's IPv4 addresses: `serverAddress` itself, or what the host name resolves to;
// empty when it is blank or does not resolve.
QList<QHostAddress> engineAddresses(const QString& serverAddress);

// The address transfer requests name for the engine to connect back to: the one this PC
// sends from on its way to the engine (127.0.0.1 when the engine runs here), not merely its
// first interface. `fallback` when there is no engine address or no route to it.
QString transferAddress(const QList<QHostAddress>& engine, const QString& fallback);

// Who `peer` is for the listener: the engine when it is one of `engineAddresses`, this PC
// when it is a loopback address. Anything else is neither and gets closed.
IncomingConnection classifyPeer(const QHostAddress& peer,
                                const QList<QHostAddress>& engineAddresses);

}  // namespace ravizo::client
