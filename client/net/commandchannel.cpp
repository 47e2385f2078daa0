#include "client/net/commandchannel.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <cstddef>
#include <string>
#include <string_view>

#include "client/net/clientstate.h"
#include "client/net/eventsocket.h"
#include "client/net/waittip.h"
#include "client/util/paths.h"
#include "common/codec.h"
#include "common/fields.h"
#include "common/profile.h"
#include "common/storage.h"

namespace ravizo::client {

namespace {

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The file the café's other program shares with the client.
std::string tapwellPath() {
    QString folder = clientState().programFolder;
    if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath();
    return nativePath(utf8(disk::TapwellPath(folder)));
}

// One row of a reply table: the first field and what handles the reply.
template <typename Channel>
struct Route {
    const char* word;
    void (Channel::*handle)(const QString& reply);
};

template <typename Channel, std::size_t N>
void route(Channel& channel, const Route<Channel> (&routes)[N], const QString& word,
           const QString& reply) {
    for (const Route<Channel>& row : routes) {
        if (word == QLatin1String(row.word)) {
            (channel.*row.handle)(reply);
            return;
        }
    }
}

}  // namespace

SocketStatus sendCommand(const QString& text, EventSocket& socket) {
    if (text.isEmpty()) return {};
    socket.setRemotePort(kEnginePort);
    socket.setRemoteHost(clientState().serverAddress);
    const std::string packed = packText(utf8(text));
    return socket.sendData(QByteArray(packed.data(), static_cast<qsizetype>(packed.size())));
}

std::optional<QString> readReply(EventSocket& socket) {
    const QByteArray datagram = socket.getData();
    const auto text = unpackText(std::string_view(datagram.constData(), datagram.size()));
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

SocketStatus requestListing(EventSocket& socket) {
    const ClientState& state = clientState();
    return sendCommand(QStringLiteral("dirlist|") + state.currentUser + QLatin1Char('|') +
                           state.currentPath,
                       socket);
}

SocketStatus requestUsage(EventSocket& socket) {
    return sendCommand(QStringLiteral("usersize|") + clientState().currentUser, socket);
}

CommandChannel::CommandChannel(QObject* parent)
    : QObject(parent), socket_(new EventSocket(this)) {
    socket_->setProtocol(EventSocket::Udp);
    connect(socket_, &EventSocket::dataArrival, this, &CommandChannel::takeDatagram);
}

CommandChannel::~CommandChannel() = default;

SocketStatus CommandChannel::send(const QString& text) { return sendCommand(text, *socket_); }

void CommandChannel::takeDatagram() {
    // Anyone on the network can aim datagrams at this port; only the engine's count.
    const QHostAddress engine = socket_->lastDatagramTarget();
    const bool fromEngine = !engine.isNull() && QHostAddress(socket_->remoteHostIP()) == engine;
    const std::optional<QString> reply = readReply(*socket_);
    if (!fromEngine || !reply) return;
    const std::string text = utf8(*reply);
    dispatch(QString::fromStdString(std::string(field(text, 1))), *reply);
}

LoginChannel::LoginChannel(QObject* parent) : CommandChannel(parent) {}

void LoginChannel::dispatch(const QString& word, const QString& reply) {
    static const Route<LoginChannel> kRoutes[] = {
        {"diskinfo", &LoginChannel::diskInfoArrived},
        {"userregno", &LoginChannel::registrationRefused},
        {"userregok", &LoginChannel::registered},
        {"userloginno", &LoginChannel::loginRefused},
        {"userloginok", &LoginChannel::loggedIn},
    };
    QPointer<LoginChannel> self(this);
    emit replyArrived(reply);
    if (self) route(*this, kRoutes, word, reply);
}

MainChannel::MainChannel(QObject* parent) : CommandChannel(parent) {}

SocketStatus MainChannel::requestListing() { return client::requestListing(socket()); }

SocketStatus MainChannel::requestUsage() { return client::requestUsage(socket()); }

void MainChannel::dispatch(const QString& word, const QString& reply) {
    static const Route<MainChannel> kRoutes[] = {
        {"dirlist", &MainChannel::onListing},
        {"delitok", &MainChannel::onDeleted},
        {"userpassno", &MainChannel::passwordRefused},
        {"userpassok", &MainChannel::passwordChanged},
        {"usersize", &MainChannel::usageArrived},
        {"getlovegame", &MainChannel::storeFavourites},
        {"downhabit", &MainChannel::storeHabit},
    };
    route(*this, kRoutes, word, reply);
}

void MainChannel::onListing(const QString& reply) {
    QPointer<MainChannel> self(this);
    emit listingArrived(reply);
    closeWaitTip();
    if (!self || listingShown_) return;
    if (!requestUsage().ok()) return;
    listingShown_ = true;
}

void MainChannel::onDeleted(const QString&) {
    if (!requestListing().ok()) return;
    requestUsage();
}

void MainChannel::storeFavourites(const QString& reply) {
    QString list = reply;
    list.remove(QStringLiteral("getlovegame|"));
    profile::write(tapwellPath(), "LOVEGAME", "IDLIST", utf8(list));
}

void MainChannel::storeHabit(const QString& reply) {
    const qsizetype lineBreak = reply.indexOf(QStringLiteral("\r\n"));
    if (lineBreak < 0) return;
    const std::string text = utf8(reply);
    const char* key = field(text, 2) == "ime" ? "IME" : "URL";
    profile::write(tapwellPath(), "UserHabit", key, utf8(reply.mid(lineBreak + 2)));
}

}  // namespace ravizo::client
