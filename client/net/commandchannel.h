// The command channel to the engine: one packed request datagram per request to UDP port
// 11436 of the configured server address, at most one reply datagram back to the socket
// that sent it. Replies are not paired with requests; each is dispatched on its first
// field (exact, case-sensitive) through the table of the socket it arrived on. Datagrams
// that do not decode, and datagrams from any address but the one the socket last sent
// to, are dropped unseen.
//
// LoginChannel carries the login window's requests, MainChannel every request after the
// login. The windows react through the channels' signals; each signal carries the whole
// reply text. Everything runs on the UI thread; a channel may be deleteLater()'d from a
// slot of its own signals.
#pragma once

#include <QObject>
#include <QString>
#include <optional>

#include "client/net/socketstatus.h"
#include "common/ports.h"

namespace ravizo::client {

class EventSocket;

inline constexpr quint16 kEnginePort = ravizo::kCommandPort;

// Packs `text` (UTF-8 plus its terminating NUL) and sends it as one datagram to the
// server address on kEnginePort. An empty text sends nothing. The socket's failure, if
// any, is returned.
SocketStatus sendCommand(const QString& text, EventSocket& socket);

// Takes the datagram waiting in `socket` and decodes it: the text without its terminating
// NUL. nullopt when it is not a packed datagram or declares an absurd length.
std::optional<QString> readReply(EventSocket& socket);

// "dirlist|" user "|" path, and "usersize|" user, from the client state.
SocketStatus requestListing(EventSocket& socket);
SocketStatus requestUsage(EventSocket& socket);

class CommandChannel : public QObject {
    Q_OBJECT

public:
    ~CommandChannel() override;

    EventSocket& socket() { return *socket_; }
    SocketStatus send(const QString& text);

protected:
    explicit CommandChannel(QObject* parent);
    // One reply that came from the engine and decoded; `word` is its first field.
    virtual void dispatch(const QString& word, const QString& reply) = 0;

private:
    void takeDatagram();

    EventSocket* socket_;
};

// The login window's socket.
class LoginChannel : public CommandChannel {
    Q_OBJECT

public:
    explicit LoginChannel(QObject* parent = nullptr);

signals:
    // First, for every reply, whatever it is.
    void replyArrived(const QString& reply);
    void diskInfoArrived(const QString& reply);
    void registrationRefused(const QString& reply);
    void registered(const QString& reply);
    void loginRefused(const QString& reply);
    void loggedIn(const QString& reply);

protected:
    void dispatch(const QString& word, const QString& reply) override;
};

// The main window's socket.
class MainChannel : public CommandChannel {
    Q_OBJECT

public:
    explicit MainChannel(QObject* parent = nullptr);

    SocketStatus requestListing();
    SocketStatus requestUsage();
    // Whether the usage request that follows the first listing has gone out.
    bool listingShown() const { return listingShown_; }

signals:
    // Show the listing and enable the main window. The wait tip is closed afterwards.
    void listingArrived(const QString& reply);
    void usageArrived(const QString& reply);
    void passwordRefused(const QString& reply);
    void passwordChanged(const QString& reply);

protected:
    void dispatch(const QString& word, const QString& reply) override;

private:
    void onListing(const QString& reply);
    void onDeleted(const QString& reply);
    void storeFavourites(const QString& reply);
    void storeHabit(const QString& reply);

    bool listingShown_ = false;
};

}  // namespace ravizo::client
