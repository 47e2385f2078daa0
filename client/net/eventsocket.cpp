/*
 * Wraps one QUdpSocket, QTcpSocket or QTcpServer, each made only when needed: the UDP socket on
 * the first send, the server by listen(), the TCP socket by connectTo() or accept(). The wrapped
 * object's Qt signals go to private handlers, which update state_ and buffer_ and then emit this
 * object's own signals. A slot may close this object during any of those emits, so each handler
 * checks the QPointer-held socket again, and loops check a QPointer to this object too. Incoming
 * connections are parked in offered_ only while connectionRequest() is being emitted, and accept()
 * takes them from there.
 */
#include "client/net/eventsocket.h"

#include "client/net/localpeer.h"

#include <QCoreApplication>
#include <QHash>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <algorithm>
#include <fcntl.h>
#include <utility>

namespace ravizo::client {

namespace {

// How long a closed connection may take to hand over the bytes still queued on it.
constexpr int kDrainTimeoutMs = 30000;

QString ipv4Text(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4).toString() : address.toString();
}

// Takes the first IPv4 entry of the first interface that is up, running and not loopback, in the
// order Qt lists the interfaces.
QString firstHostIPv4() {
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& nic : interfaces) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : nic.addressEntries())
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
    }
    return QStringLiteral("127.0.0.1");
}

}  // namespace

EventSocket::EventSocket(QObject* parent) : QObject(parent) {}

EventSocket::~EventSocket() { close(); }

// Gives the port actually bound by whichever socket exists. Before any socket exists, it gives the
// configured localPort_, where 0 stands for any free port.
quint16 EventSocket::localPort() const {
    if (server_) return server_->serverPort();
    if (udp_) return udp_->localPort();
    if (tcp_) return tcp_->localPort();
    return localPort_;
}

QString EventSocket::localIP() const {
    if (state_ == Connected && tcp_) return ipv4Text(tcp_->localAddress());
    // Not the host name's address: Debian maps the host name to 127.0.1.1, which a server
    // on another PC cannot reach.
    return firstHostIPv4();
}

qintptr EventSocket::socketHandle() const {
    if (server_) return server_->socketDescriptor();
    if (udp_) return udp_->socketDescriptor();
    if (tcp_) return tcp_->socketDescriptor();
    return -1;
}

SocketStatus EventSocket::listen() {
    const QString source = QStringLiteral("Listen");
    if (protocol_ != Tcp) return {kWrongProtocolOrState, source};
    if (state_ != Closed && state_ != Open) return {kInvalidOperationAtState, source};
    auto* server = new QTcpServer(this);
    server->setListenBacklogSize(5);
    // On failure the server is deleted and the state stays as it was, so listen() may be called
    // again.
    if (!server->listen(QHostAddress::AnyIPv4, localPort_)) {
        SocketStatus failure(socketErrorNumber(server->serverError()), source);
        delete server;
        return failure;
    }
    connect(server, &QTcpServer::newConnection, this, &EventSocket::offerConnections);
    server_ = server;
    state_ = Listening;
    return {};
}

// Sets remoteHostIP_ and remotePort_ before each emit, so the slot can read who is calling. If the
// slot closes this listener, server_ goes null and the loop ends.
void EventSocket::offerConnections() {
    QPointer<EventSocket> self(this);
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* pending = server_->nextPendingConnection();
        const qintptr id = pending->socketDescriptor();
        remoteHostIP_ = ipv4Text(pending->peerAddress());
        remotePort_ = pending->peerPort();
        offered_.insert(id, pending);
        emit connectionRequest(id);
        // The object was destroyed inside the slot, so no member may be touched.
        if (!self) return;
        // Whoever did not take it refused it.
        if (offered_.take(id) == pending) {
            pending->close();
            pending->deleteLater();
        }
    }
}

// Taking the socket out of the listener's offered_ means a second accept with the same id finds
// nothing and fails with 10022. The reparenting ties the connection's lifetime to this object
// instead of to the listener.
SocketStatus EventSocket::accept(EventSocket& listener, qintptr requestId) {
    const QString source = QStringLiteral("Accept");
    if (protocol_ != Tcp) return {kWrongProtocolOrState, source};
    if (state_ != Closed) return {kInvalidOperationAtState, source};
    QTcpSocket* socket = listener.offered_.take(requestId);
    if (!socket) return {10022, source};
    socket->setParent(this);
    adoptTcp(socket);
    remoteHostIP_ = ipv4Text(socket->peerAddress());
    remotePort_ = socket->peerPort();
    // Now, while the peer's socket surely stands: Qt closes ours once the peer has closed.
    peerOwner_ = socket->peerAddress().isLoopback()
                     ? localPeerOwner(static_cast<int>(socket->socketDescriptor()))
                     : std::nullopt;
    state_ = Connected;
    // Bytes, or a close, that came before this object listened to the socket raise no
    // further notification of their own.
    QMetaObject::invokeMethod(this, &EventSocket::catchUp, Qt::QueuedConnection);
    return {};
}

// Runs from the event loop after accept(), and after getData() when reading stopped at
// kMaxBuffered. It reads what is pending, and runs the close handling once if the connection
// already ended while the state still says Connected.
void EventSocket::catchUp() {
    if (!tcp_) return;
    readTcp();
    if (tcp_ && tcp_->state() == QAbstractSocket::UnconnectedState && state_ == Connected)
        onTcpDisconnected();
}

// Returns success right away. A failed lookup or a refused connection arrives later through
// onSocketError(). The connection is IPv4 only.
SocketStatus EventSocket::connectTo(const QString& host, quint16 port) {
    const QString source = QStringLiteral("Connect");
    if (protocol_ != Tcp) return {kWrongProtocolOrState, source};
    if (state_ != Closed) return {kInvalidOperationAtState, source};
    remoteHost_ = host;
    remotePort_ = port;
    auto* socket = new QTcpSocket(this);
    adoptTcp(socket);
    connect(socket, &QAbstractSocket::stateChanged, this, &EventSocket::onTcpStateChanged);
    connect(socket, &QAbstractSocket::hostFound, this, [this] { state_ = HostResolved; });
    connect(socket, &QAbstractSocket::connected, this, [this] {
        if (!tcp_) return;
        tcp_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        remoteHostIP_ = ipv4Text(tcp_->peerAddress());
        state_ = Connected;
        emit connected();
    });
    state_ = ResolvingHost;
    socket->connectToHost(host, port, QIODevice::ReadWrite, QAbstractSocket::IPv4Protocol);
    return {};
}

void EventSocket::onTcpStateChanged() {
    if (!tcp_) return;
    switch (tcp_->state()) {
        case QAbstractSocket::HostLookupState: state_ = ResolvingHost; break;
        case QAbstractSocket::ConnectingState: state_ = Connecting; break;
        default: break;  // connected, closed and errors have their own handlers
    }
}

// The cap on Qt's own read buffer is what lets a full buffer_ hold the peer back. Without it, Qt
// would keep reading without limit. An outgoing connection gets LowDelayOption in its connected
// handler instead of here.
void EventSocket::adoptTcp(QTcpSocket* socket) {
    tcp_ = socket;
    socket->setReadBufferSize(kReceiveReserve);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket, &QIODevice::readyRead, this, &EventSocket::readTcp);
    connect(socket, &QAbstractSocket::disconnected, this, &EventSocket::onTcpDisconnected);
    connect(socket, &QAbstractSocket::errorOccurred, this, &EventSocket::onSocketError);
    connect(socket, &QIODevice::bytesWritten, this, &EventSocket::onBytesWritten);
}

SocketStatus EventSocket::sendText(const QString& text) { return sendData(text.toLocal8Bit()); }

// If the write takes fewer bytes than given, the call counts as failed and reports the socket's
// error.
SocketStatus EventSocket::sendData(const QByteArray& data) {
    if (data.isEmpty()) return {};
    if (protocol_ == Udp) return sendDatagram(data);
    const QString source = QStringLiteral("SendData");
    if (state_ != Connected || !tcp_) return {kWrongProtocolOrState, source};
    if (tcp_->write(data) != data.size()) return {socketErrorNumber(tcp_->error()), source};
    // Hand the system what it takes now; the rest leaves from the event loop, in order.
    tcp_->flush();
    return {};
}

// Tries the host as a literal address first. A literal IPv6 address gives 10047, an empty host
// 10039, a failed lookup 11001, and a name with no IPv4 address 11004. Otherwise the first IPv4
// result is used.
SocketStatus EventSocket::resolveRemoteHost(QHostAddress* address) const {
    const QString source = QStringLiteral("SendData");
    const QString host = remoteHost_.trimmed();
    if (host.isEmpty()) return {10039, source};
    if (address->setAddress(host)) {
        if (address->protocol() != QAbstractSocket::IPv4Protocol) return {10047, source};
        return {};
    }
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError) return {11001, source};
    for (const QHostAddress& candidate : info.addresses()) {
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol) {
            *address = candidate;
            return {};
        }
    }
    return {11004, source};
}

// The UDP socket is bound once and kept for every later send, so replies come back to the same
// port. lastTarget_ changes only when a send succeeds.
SocketStatus EventSocket::sendDatagram(const QByteArray& data) {
    const QString source = QStringLiteral("SendData");
    QHostAddress target;
    if (SocketStatus status = resolveRemoteHost(&target); !status.ok()) return status;
    if (!udp_) {
        auto* socket = new QUdpSocket(this);
        if (!socket->bind(QHostAddress::AnyIPv4, localPort_, QAbstractSocket::DontShareAddress)) {
            SocketStatus failure(socketErrorNumber(socket->error()), source);
            delete socket;
            return failure;
        }
        connect(socket, &QIODevice::readyRead, this, &EventSocket::readDatagrams);
        udp_ = socket;
        state_ = Open;
    }
    if (udp_->writeDatagram(data, target, remotePort_) != data.size())
        return {socketErrorNumber(udp_->error()), source};
    lastTarget_ = target;
    return {};
}

// Each datagram replaces buffer_ before its dataArrival(). The udp_ == socket test stops the loop
// once a slot has closed the socket or replaced it.
void EventSocket::readDatagrams() {
    QPointer<EventSocket> self(this);
    QUdpSocket* socket = udp_;
    while (self && socket && udp_ == socket && socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        if (!datagram.isValid()) break;
        buffer_ = datagram.data();
        remoteHostIP_ = ipv4Text(datagram.senderAddress());
        remotePort_ = static_cast<quint16>(datagram.senderPort());
        emit dataArrival(buffer_.size());
    }
}

// Reads until buffer_ reaches kMaxBuffered. With the buffer 100 bytes short of the cap and 1000
// bytes available, it reads 100 and stops. The other 900 stay in Qt's socket until getData()
// schedules catchUp(). dataArrival() is emitted only when the buffer grew.
void EventSocket::readTcp() {
    if (!tcp_) return;
    const qint64 before = buffer_.size();
    if (before == 0 && tcp_->bytesAvailable() > 0) buffer_.reserve(kReceiveReserve);
    while (buffer_.size() < kMaxBuffered) {
        const qint64 available = tcp_->bytesAvailable();
        if (available <= 0) break;
        buffer_.append(tcp_->read(std::min(available, kMaxBuffered - buffer_.size())));
    }
    if (buffer_.size() > before) emit dataArrival(buffer_.size());
}

// Reads the final bytes first, so their dataArrival() comes before peerClosed(). A connection
// already in state Error gets no peerClosed().
void EventSocket::onTcpDisconnected() {
    if (!tcp_) return;
    QPointer<EventSocket> self(this);
    readTcp();
    if (!self || !tcp_) return;
    if (state_ == Error) return;
    state_ = Closing;
    emit peerClosed();
}

// Any other error moves the state to Error, with the number mapped through socketstatus.h.
void EventSocket::onSocketError() {
    if (!tcp_) return;
    const QAbstractSocket::SocketError error = tcp_->error();
    // A peer's close is reported as peerClosed(), not as a failure.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    state_ = Error;
    const int number = socketErrorNumber(error);
    emit errorOccurred(number, socketErrorText(number));
}

// sendComplete() is emitted only if the sendProgress() slot left the connection in place.
void EventSocket::onBytesWritten(qint64 bytes) {
    if (!tcp_) return;
    const qint64 remaining = tcp_->bytesToWrite();
    emit sendProgress(bytes, remaining);
    if (remaining == 0 && tcp_) emit sendComplete();
}

qint64 EventSocket::bytesToWrite() const { return tcp_ ? tcp_->bytesToWrite() : 0; }

// A maxLen of 0 or less, or one at or above the count, returns the whole buffer.
QByteArray EventSocket::peekData(qint64 maxLen) const {
    if (maxLen <= 0 || maxLen >= buffer_.size()) return buffer_;
    return buffer_.left(maxLen);
}

// Clears every buffered byte, including those past maxLen.
QByteArray EventSocket::getData(qint64 maxLen) {
    QByteArray taken = peekData(maxLen);
    buffer_.clear();
    // Reading may have paused on a full buffer.
    if (tcp_ && tcp_->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &EventSocket::catchUp, Qt::QueuedConnection);
    return taken;
}

QString EventSocket::peekText(qint64 maxLen) const {
    return QString::fromLocal8Bit(peekData(maxLen));
}

QString EventSocket::getText(qint64 maxLen) { return QString::fromLocal8Bit(getData(maxLen)); }

// Disconnecting first means no more signals reach this object. A connection with bytes still
// queued is reparented to the application, so it outlives this object. It is then deleted on
// disconnect, on error, or aborted after kDrainTimeoutMs.
void EventSocket::retireTcp() {
    QTcpSocket* socket = tcp_;
    tcp_ = nullptr;
    if (!socket) return;
    socket->disconnect(this);
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() > 0) {
        // Let the queued bytes leave; the connection outlives this object if need be.
        socket->setParent(QCoreApplication::instance());
        connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
        QTimer::singleShot(kDrainTimeoutMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        socket->disconnectFromHost();
        return;
    }
    socket->close();
    socket->deleteLater();
}

// Refuses while bytes wait to be sent, since those would be lost with Qt's socket.
int EventSocket::releaseConnection(QByteArray* received) {
    if (protocol_ != Tcp || state_ != Connected || !tcp_ || tcp_->bytesToWrite() > 0) return -1;
    // The duplicate shares the open file description, so the non-blocking flag Qt set carries
    // over. The close-on-exec flag keeps the copy out of child processes.
    const int fd = ::fcntl(static_cast<int>(tcp_->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return -1;
    QTcpSocket* socket = tcp_;
    tcp_ = nullptr;
    socket->disconnect(this);
    *received = std::exchange(buffer_, {});
    received->append(socket->readAll());
    // Closing Qt's descriptor without a shutdown leaves the connection to the copy.
    socket->abort();
    socket->deleteLater();
    state_ = Closed;
    return fd;
}

// Also called by the destructor. It drops buffered data before retiring each socket, so nothing
// left over survives into the next use.
void EventSocket::close() {
    buffer_.clear();
    if (udp_) {
        udp_->disconnect(this);
        udp_->close();
        udp_->deleteLater();
        udp_ = nullptr;
    }
    if (server_) {
        server_->disconnect(this);
        server_->close();
        server_->deleteLater();
        server_ = nullptr;
    }
    retireTcp();
    state_ = Closed;
}

}  // namespace ravizo::client
