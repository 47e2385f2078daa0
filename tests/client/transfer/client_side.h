// The client's side of a transfer test in this process: the client state of user ALICE
// with 127.0.0.1 as engine and local address, the Chinese language table, a stand-in main
// window, the main window's command channel and the listener on TCP 11437 handing its
// connections to DispatchConnection. Message boxes, finished transfers and listings are
// recorded instead of shown. One per test; UI thread.
#pragma once

#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/net/commandchannel.h"
#include "client/net/eventsocket.h"
#include "client/transfer/transfer.h"
#include "client/util/api.h"

namespace ravizo::testing {

struct FinishedTransfer {
    disk::TransferKind kind;
    bool completed;
};

struct ShownMessage {
    QString text;
    QString title;
    int style;
};

class ClientSide {
public:
    ClientSide();
    ~ClientSide();
    ClientSide(const ClientSide&) = delete;
    ClientSide& operator=(const ClientSide&) = delete;

    bool listening() const { return listener_.state() == client::EventSocket::Listening; }
    QWidget& mainWindow() { return window_; }
    client::MainChannel& channel() { return *channel_; }

    // The next transfer that finished (in order of finishing), waiting for it as long as
    // `timeoutMs`; nullopt when none finished in time.
    std::optional<FinishedTransfer> nextFinished(int timeoutMs = 60000);

    // The progress window while it is up, or nullptr.
    static QWidget* progressWindow();

    std::vector<ShownMessage> messages;
    std::vector<QString> listings;
    int connectionRequests = 0;
    int transfersStarted = 0;

private:
    QWidget window_;
    std::unique_ptr<client::MainChannel> channel_;
    client::EventSocket listener_;
    std::vector<FinishedTransfer> finished_;
    std::size_t taken_ = 0;
    disk::MessageHandler previousHandler_;
    std::vector<QMetaObject::Connection> connections_;
};

// Client form of a native path ("/tmp/x" -> "\tmp\x").
QString clientPath(const std::string& nativePath);

// Every file below `folder` (relative path -> bytes) and every folder (relative path ->
// "folder"), links not followed.
std::map<std::string, std::string> treeBelow(const std::string& folder);

// `size` bytes of a repeating pattern that ends in `tail`.
std::string patternBytes(std::size_t size, const std::string& tail = {});

}  // namespace ravizo::testing
