/*
 * Sends packed text commands to the engine over UDP and turns its replies into handler calls.
 * sendCommand packs and sends, and readReply unpacks. CommandChannel ties them together: send
 * records each answerable request by kind with a deadline. takeDatagram drops datagrams not from
 * the engine's resolved addresses, marks the oldest awaited request of the reply's kind answered
 * and passes the first field to the subclass's dispatch. LoginChannel and MainChannel route
 * replies through word-to-member tables, and MainChannel also chains listing, usage and favourites
 * requests and writes favourites and habits into the shared profile file.
 */
#include "client/net/commandchannel.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QPointer>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/net/eventsocket.h"
#include "client/util/paths.h"
#include "common/codec.h"
#include "common/net.h"
#include "common/fields.h"
#include "common/profile.h"
#include "common/storage.h"

namespace ravizo::client {

namespace {

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The file the café's other program shares with the client.
std::string tapwellFileOf(const ClientSettings& settings) {
    QString folder = settings.programFolder;
    // An empty programFolder falls back to the running executable's folder.
    if (folder.isEmpty()) folder = QCoreApplication::applicationDirPath();
    return nativePath(utf8(tapwellPath(folder)));
}

// One row of a reply table: the first field and what handles the reply.
template <typename Channel>
struct Route {
    const char* word;
    void (Channel::*handle)(const QString& reply);
};

// Linear scan: the first row whose word matches is called once, and an unknown word calls nothing.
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

// Which replies look alike: the kind of reply each request gets (its first field) and the
// kind each reply is. Requests answered on a transfer connection, or never, are left out.
struct Kind {
    std::string_view word;
    std::string_view kind;
};

// createfolder is answered with a dirlist reply, so both requests share the "dirlist" kind.
constexpr Kind kRequestKinds[] = {
    {"diskinfo", "diskinfo"},   {"userreg", "userreg"},       {"userlogin", "userlogin"},
    {"userpass", "userpass"},   {"dirlist", "dirlist"},       {"createfolder", "dirlist"},
    {"delit", "delit"},         {"usersize", "usersize"},     {"getlovegame", "getlovegame"},
    {"downhabit", "downhabit"},
};

// The ok and no forms of a reply map to one kind, so either answers the waiting request.
constexpr Kind kReplyKinds[] = {
    {"diskinfo", "diskinfo"},       {"userregok", "userreg"},   {"userregno", "userreg"},
    {"userloginok", "userlogin"},   {"userloginno", "userlogin"}, {"userpassok", "userpass"},
    {"userpassno", "userpass"},     {"dirlist", "dirlist"},     {"delitok", "delit"},
    {"usersize", "usersize"},       {"getlovegame", "getlovegame"}, {"downhabit", "downhabit"},
};

template <std::size_t N>
std::string_view kindOf(const Kind (&table)[N], std::string_view word) {
    for (const Kind& row : table)
        if (row.word == word) return row.kind;
    return {};
}

// An unknown first field gives an empty kind, which is never awaited.
std::string_view requestKind(const QString& request) {
    return kindOf(kRequestKinds, field(utf8(request), 1));
}

}  // namespace

SocketStatus sendCommand(const QString& text, const QString& serverAddress,
                         EventSocket& socket) {
    // Empty text touches no socket and returns a default SocketStatus.
    if (text.isEmpty()) return {};
    // Port and host are set on every send, so the socket always targets serverAddress.
    socket.setRemotePort(kEnginePort);
    socket.setRemoteHost(serverAddress);
    const std::string packed = packText(utf8(text));
    return socket.sendData(QByteArray(packed.data(), static_cast<qsizetype>(packed.size())));
}

bool isEngineAddress(const QString& peer, const QString& serverAddress) {
    bool ipv4 = false;
    // Non-IPv4 peers are refused, and so is every peer when no server address is configured.
    const quint32 ip = QHostAddress(peer).toIPv4Address(&ipv4);
    if (!ipv4 || serverAddress.isEmpty()) return false;
    // The name is resolved for each datagram, and a peer matching any of its IPv4 addresses
    // counts.
    const std::vector<std::uint32_t> engine = net::resolve(serverAddress.toStdString());
    return std::find(engine.begin(), engine.end(), ip) != engine.end();
}

std::optional<QString> readReply(EventSocket& socket) {
    const QByteArray datagram = socket.getData();
    const auto text = unpackText(std::string_view(datagram.constData(), datagram.size()));
    if (!text) return std::nullopt;
    return QString::fromStdString(*text);
}

CommandChannel::CommandChannel(ClientSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), socket_(new EventSocket(this)) {
    socket_->setProtocol(EventSocket::Udp);
    connect(socket_, &EventSocket::dataArrival, this, &CommandChannel::takeDatagram);
}

CommandChannel::~CommandChannel() = default;

SocketStatus CommandChannel::send(const QString& text) {
    // The login key wraps only what goes on the wire; the kind below comes from the plain text.
    const SocketStatus status =
        sendCommand(key_ ? key_->carriedIn(text) : text, settings_.serverAddress, *socket_);
    const std::string_view kind = requestKind(text);
    // Only successful sends of a known kind are awaited; a sent "dirlist|..." records kind
    // "dirlist" with a kAnswerWithinMs deadline.
    if (status.ok() && !kind.empty()) {
        forgetExpired();
        awaited_.push_back({kind, QDeadlineTimer(kAnswerWithinMs)});
    }
    return status;
}

QDeadlineTimer CommandChannel::alikeAwaitedUntil(const QString& request) {
    forgetExpired();
    const std::string_view kind = requestKind(request);
    // Starts from an already expired timer, so with no alike request, or an unknown kind, the
    // caller gets an expired deadline; otherwise it gets the latest deadline of that kind.
    QDeadlineTimer until(0);
    for (const Awaited& awaited : awaited_)
        if (!kind.empty() && awaited.kind == kind && until < awaited.until) until = awaited.until;
    return until;
}

void CommandChannel::forgetExpired() {
    std::erase_if(awaited_, [](const Awaited& awaited) { return awaited.until.hasExpired(); });
}

void CommandChannel::takeDatagram() {
    // Anyone on the network can aim datagrams at this port; only the engine's count.
    const bool fromEngine = isEngineAddress(socket_->remoteHostIP(), settings_.serverAddress);
    const std::optional<QString> reply = readReply(*socket_);
    if (!fromEngine || !reply) return;
    const std::string text = utf8(*reply);
    const std::string_view word = field(text, 1);
    // Alike replies cannot be told apart; the oldest request of the kind counts as answered.
    forgetExpired();
    const std::string_view kind = kindOf(kReplyKinds, word);
    const auto answered = std::find_if(awaited_.begin(), awaited_.end(),
                                       [&](const Awaited& a) { return a.kind == kind; });
    // A reply of unknown kind, or with nothing awaited, removes nothing but is still dispatched.
    if (!kind.empty() && answered != awaited_.end()) awaited_.erase(answered);
    // Handlers reached from dispatch may destroy this channel; the guard skips the signal in that
    // case.
    QPointer<CommandChannel> self(this);
    dispatch(QString::fromStdString(std::string(word)), *reply);
    if (self) emit replyHandled();
}

LoginChannel::LoginChannel(ClientSettings settings, QObject* parent)
    : CommandChannel(std::move(settings), parent) {}

void LoginChannel::dispatch(const QString& word, const QString& reply) {
    static const Route<LoginChannel> kRoutes[] = {
        {"diskinfo", &LoginChannel::diskInfoArrived},
        {"userregno", &LoginChannel::registrationRefused},
        {"userregok", &LoginChannel::registered},
        {"userloginno", &LoginChannel::loginRefused},
        {"userloginok", &LoginChannel::loggedIn},
    };
    QPointer<LoginChannel> self(this);
    // Every reply is announced before routing, including words the table below ignores.
    emit replyArrived(reply);
    if (self) route(*this, kRoutes, word, reply);
}

MainChannel::MainChannel(ClientSettings settings, const GuestFolder& guest, QObject* parent)
    : CommandChannel(std::move(settings), parent), guest_(guest) {
    setLoginKey(&guest_.key);
}

SocketStatus MainChannel::requestListing() {
    // User "BOB" at path "\a\" sends "dirlist|BOB|\a\".
    return send(QStringLiteral("dirlist|") + guest_.user + u'|' + guest_.path);
}

SocketStatus MainChannel::requestUsage() { return send(QStringLiteral("usersize|") + guest_.user); }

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
    // Usage is asked after the first listing only; the flag is set only after a successful send,
    // so a failed send is retried on the next listing.
    if (!self || listingShown_) return;
    if (!requestUsage().ok()) return;
    listingShown_ = true;
}

void MainChannel::onDeleted(const QString& reply) {
    QPointer<MainChannel> self(this);
    emit deleteAnswered(reply);
    // The usage request is skipped when the listing request fails to send.
    if (!self || !requestListing().ok()) return;
    requestUsage();
}

SocketStatus MainChannel::requestFavourites() {
    // Resetting the flag allows one re-fetch per requestFavourites call.
    favouritesAskedAgain_ = false;
    return fetchFavourites();
}

SocketStatus MainChannel::fetchFavourites() {
    // The file's list is snapshotted as the request leaves; a failed send drops the snapshot, so
    // any reply is then ignored.
    favouritesAtFetch_ = profile::get(tapwellFileOf(settings()), "LOVEGAME", "IDLIST");
    const SocketStatus status = send(QStringLiteral("getlovegame|") + guest_.user);
    if (!status.ok()) favouritesAtFetch_.reset();
    return status;
}

void MainChannel::storeFavourites(const QString& reply) {
    // One reply per fetch: a second copy, or a reply nobody asked for, is not newer than
    // what the file holds.
    if (!favouritesAtFetch_) return;
    // Clearing the snapshot makes a duplicate reply return early above.
    const std::string atFetch = *std::exchange(favouritesAtFetch_, std::nullopt);
    QString list = reply;
    // Strips the prefix, so "getlovegame|X" becomes "X".
    list.remove(QStringLiteral("getlovegame|"));
    bool superseded = false;
    profile::edit(tapwellFileOf(settings()), [&](profile::Document& file) {
        // A second process changed a favourite after the fetch went out; the engine had
        // the change after it answered, so the file is the newer list.
        superseded = file.get("LOVEGAME", "IDLIST") != atFetch;
        if (!superseded) file.write("LOVEGAME", "IDLIST", utf8(list));
    });
    // The file may still lack what only the engine held: ask once more, now that the
    // engine has the change.
    if (superseded && !std::exchange(favouritesAskedAgain_, true)) fetchFavourites();
}

void MainChannel::storeHabit(const QString& reply) {
    // Replies without CR LF are dropped. A second field of "ime" writes key IME and anything else
    // writes URL, each with the text after the first CR LF.
    const qsizetype lineBreak = reply.indexOf(QStringLiteral("\r\n"));
    if (lineBreak < 0) return;
    const std::string text = utf8(reply);
    const char* key = field(text, 2) == "ime" ? "IME" : "URL";
    profile::write(tapwellFileOf(settings()), "UserHabit", key, utf8(reply.mid(lineBreak + 2)));
}

}  // namespace ravizo::client
