// The command channel to the engine: one packed request datagram per request to UDP port
// 11436 of the configured server address, at most one reply datagram back to the socket
// that sent it. Replies are not paired with requests; each is dispatched on its first
// field (exact, case-sensitive) through the table of the socket it arrived on. Datagrams
// that do not decode, and datagrams from any address but the engine's, are dropped unseen.
//
// Replies carry no request id, and some look alike: "dirlist|..." answers both "dirlist|"
// and "createfolder|". A caller that must know which request a reply answers sends it
// only once no request whose reply looks alike is still awaited (alikeAwaitedUntil); the
// channel keeps every request it sent until its reply comes or kAnswerWithinMs pass.
//
// LoginChannel carries the login window's requests, MainChannel every request after the
// login; the main channel puts the guest's login key into each request that carries one
// (loginkey.h), so no caller builds the key into a request. The windows react through the
// channels' signals; each signal carries the whole reply text. Everything runs on the UI
// thread; a channel may be deleteLater()'d from a slot of its own signals.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/net/clientsettings.h"
#include "client/net/socketstatus.h"
#include "common/ports.h"

namespace ravizo::client {

class EventSocket;

inline constexpr quint16 kEnginePort = ravizo::kCommandPort;

// Packs `text` (UTF-8 plus its terminating NUL) and sends it as one datagram to
// `serverAddress` on kEnginePort. An empty text sends nothing. The socket's failure, if
// any, is returned.
SocketStatus sendCommand(const QString& text, const QString& serverAddress,
                         EventSocket& socket);

// Whether `peer` (an address as text; IPv4 may come written as ::ffff:a.b.c.d) is an
// address of the engine `serverAddress` names (looked up when it is a host name). The one
// check of "is this the engine?", for replies and for transfer connections alike.
bool isEngineAddress(const QString& peer, const QString& serverAddress);

// Takes the datagram waiting in `socket` and decodes it: the text without its terminating
// NUL. nullopt when it is not a packed datagram or declares an absurd length.
std::optional<QString> readReply(EventSocket& socket);

class CommandChannel : public QObject {
    Q_OBJECT

public:
    ~CommandChannel() override;

    // How long a request counts as awaiting its reply.
    static constexpr int kAnswerWithinMs = 5000;

    EventSocket& socket() { return *socket_; }
    SocketStatus send(const QString& text);
    const ClientSettings& settings() const { return settings_; }

    // Until when a request sent on this channel whose reply would look like the one
    // `request` gets still awaits it; an expired timer when none does, and for requests
    // answered on a transfer connection or not at all.
    QDeadlineTimer alikeAwaitedUntil(const QString& request);

signals:
    // After each reply from the engine has been dispatched.
    void replyHandled();

protected:
    CommandChannel(ClientSettings settings, QObject* parent);
    // The key every request sent is carried under; null sends requests as they are.
    void setLoginKey(const LoginKey* key) { key_ = key; }
    // One reply that came from the engine and decoded; `word` is its first field.
    virtual void dispatch(const QString& word, const QString& reply) = 0;

private:
    struct Awaited {
        std::string_view kind;  // of the reply, from the channel's table
        QDeadlineTimer until;
    };

    void takeDatagram();
    void forgetExpired();

    ClientSettings settings_;
    EventSocket* socket_;
    const LoginKey* key_ = nullptr;
    std::vector<Awaited> awaited_;  // in sending order
};

// The login window's socket.
class LoginChannel : public CommandChannel {
    Q_OBJECT

public:
    explicit LoginChannel(ClientSettings settings, QObject* parent = nullptr);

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
    // `guest` (its owner's, usually the session's) names the user and folder of the
    // listing and usage requests and holds the login key of every request; it outlives
    // the channel.
    MainChannel(ClientSettings settings, const GuestFolder& guest, QObject* parent = nullptr);

    const GuestFolder& guest() const { return guest_; }
    // "dirlist|" user "|" path, and "usersize|" user.
    SocketStatus requestListing();
    SocketStatus requestUsage();
    // "getlovegame|" user. Its one reply is stored in Tapwell.ini unless the list there
    // changed after the request went out (a second process added or removed a favourite,
    // which the engine hears after it answered): then it is asked once more. A reply nobody
    // is waiting for is ignored.
    SocketStatus requestFavourites();
    // Whether the usage request that follows the first listing has gone out.
    bool listingShown() const { return listingShown_; }

signals:
    // Show the listing, enable the main window and close its wait tip.
    void listingArrived(const QString& reply);
    void usageArrived(const QString& reply);
    // "delitok", before the listing and usage it brings are asked for.
    void deleteAnswered(const QString& reply);
    void passwordRefused(const QString& reply);
    void passwordChanged(const QString& reply);

protected:
    void dispatch(const QString& word, const QString& reply) override;

private:
    void onListing(const QString& reply);
    void onDeleted(const QString& reply);
    SocketStatus fetchFavourites();
    void storeFavourites(const QString& reply);
    void storeHabit(const QString& reply);

    const GuestFolder& guest_;
    bool listingShown_ = false;
    std::optional<std::string> favouritesAtFetch_;  // the stored list when the fetch went out
    bool favouritesAskedAgain_ = false;             // for the fetch the guest's side made
};

}  // namespace ravizo::client
