// The client's side of a transfer test in this process: user ALICE with 127.0.0.1 as
// engine and local address, the Chinese language table, a stand-in main
// window, and a session (command channel, listener on TCP 11437) with the windows' events
// and the game saves. Message boxes, finished transfers and listings are recorded instead
// of shown. One per test; UI thread.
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
#include "client/saves/gamesaves.h"
#include "client/session/clientsession.h"
#include "client/ui/messages.h"
#include "client/ui/windowevents.h"

namespace ravizo::testing {

struct FinishedTransfer {
    client::TransferKind kind;
    client::TransferOutcome outcome;
    QString detail;
    bool completed() const { return outcome == client::TransferOutcome::completed; }
};

struct ShownMessage {
    QString text;
    QString title;
    client::MessageIcon icon;
};

class ClientSide {
public:
    ClientSide();
    ~ClientSide();
    ClientSide(const ClientSide&) = delete;
    ClientSide& operator=(const ClientSide&) = delete;

    bool listening() const {
        return session_->listener() &&
               session_->listener()->state() == client::EventSocket::Listening;
    }
    QWidget& mainWindow() { return window_; }
    client::MainChannel& channel() { return *session_->channel(); }
    client::ClientSession& session() { return *session_; }
    client::GameSaves& saves() { return *saves_; }
    const client::ClientSettings& settings() const { return session_->settings(); }
    // Ends the session and starts a new one with `settings` (the settings are read once
    // per session, as at the client's start).
    void restart(const client::ClientSettings& settings);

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
    client::WindowEvents events_;
    void start(const client::ClientSettings& settings);

    std::unique_ptr<client::ClientSession> session_;
    ravizo::client::GameSaves* saves_ = nullptr;
    std::vector<FinishedTransfer> finished_;
    std::size_t taken_ = 0;
};

// Client form of a native path ("/tmp/x" -> "\tmp\x").
QString clientPath(const std::string& nativePath);

// Every file below `folder` (relative path -> bytes) and every folder (relative path ->
// "folder"), links not followed.
std::map<std::string, std::string> treeBelow(const std::string& folder);

// `size` bytes of a repeating pattern that ends in `tail`.
std::string patternBytes(std::size_t size, const std::string& tail = {});

}  // namespace ravizo::testing
