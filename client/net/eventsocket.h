// EventSocket: one UDP or TCP socket whose happenings arrive as Qt signals on the thread
// that owns the object (the client's UI thread). Every network exchange of the client goes
// through it: command datagrams, the transfer listener and its connections, outgoing
// connections to a second instance.
//
// Receive buffer. UDP: each datagram replaces the buffer and names the sender in
// remoteHostIP()/remotePort(). TCP: arrivals are appended until the caller takes them;
// getData() always empties the whole buffer, also the bytes beyond maxLen. Past
// kMaxBuffered untaken bytes the object stops reading, so the peer is held back by the
// network, and reads on once the caller takes the data; nothing is dropped.
//
// Operations report failures through SocketStatus (numbers and texts of socketstatus.h);
// failures that happen later on their own (a refused connect) come as errorOccurred().
// Signals are emitted synchronously from the object's event handling; a slot may close the
// object, or deleteLater() it, but must not delete it outright.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>

#include <sys/types.h>

#include "client/net/socketstatus.h"

class QTcpServer;
class QTcpSocket;
class QUdpSocket;

namespace ravizo::client {

class EventSocket : public QObject {
    Q_OBJECT

public:
    enum Protocol { Tcp = 0, Udp = 1 };
    enum State {
        Closed = 0,
        Open = 1,
        Listening = 2,
        ConnectionPending = 3,
        ResolvingHost = 4,
        HostResolved = 5,
        Connecting = 6,
        Connected = 7,
        Closing = 8,  // the peer closed; buffered data can still be taken
        Error = 9,
    };

    // Untaken TCP bytes above which reading pauses; room for the largest frame the
    // transfer protocol allows.
    static constexpr qint64 kMaxBuffered = 32 * 1024 * 1024;
    // What an empty buffer is made ready for when TCP data arrive.
    static constexpr qint64 kReceiveReserve = 1024 * 1024;

    explicit EventSocket(QObject* parent = nullptr);
    ~EventSocket() override;
    EventSocket(const EventSocket&) = delete;
    EventSocket& operator=(const EventSocket&) = delete;

    // Takes effect for the next socket the object opens; set it before any other use.
    Protocol protocol() const { return protocol_; }
    void setProtocol(Protocol protocol) { protocol_ = protocol; }

    // The peer for UDP sends and TCP connects.
    const QString& remoteHost() const { return remoteHost_; }
    void setRemoteHost(const QString& host) { remoteHost_ = host; }
    quint16 remotePort() const { return remotePort_; }
    void setRemotePort(quint16 port) { remotePort_ = port; }
    // The peer after a received datagram, an offered or accepted connection, a connect.
    const QString& remoteHostIP() const { return remoteHostIP_; }
    // An accepted connection from this computer: the local account that held its far end
    // when it was accepted (localpeer.h); nullopt for any other connection or when unknown.
    std::optional<uid_t> peerOwner() const { return peerOwner_; }

    // The port bound by listen() (and by the first UDP send); 0 = any free port.
    quint16 localPort() const;
    void setLocalPort(quint16 port) { localPort_ = port; }
    // Connected: the local address of the connection. Otherwise the first IPv4 address of
    // an interface that is up and not loopback, or 127.0.0.1 when there is none.
    QString localIP() const;

    State state() const { return state_; }
    qint64 bytesReceived() const { return buffer_.size(); }
    qint64 dataCount() const { return buffer_.size(); }
    // Bytes handed to sendData() that the system has not taken yet.
    qint64 bytesToWrite() const;
    // The system socket, or -1.
    qintptr socketHandle() const;
    // The address the last datagram went to (null before the first send).
    const QHostAddress& lastDatagramTarget() const { return lastTarget_; }

    const QString& tag() const { return tag_; }
    void setTag(const QString& tag) { tag_ = tag; }

    // TCP, in state Closed or Open: binds localPort() on every local IPv4 address and
    // listens (backlog 5); state Listening. Incoming connections come as
    // connectionRequest(); one not accepted before the slot returns is closed.
    SocketStatus listen();
    // TCP, in state Closed: takes over the connection `listener` offers with `requestId`
    // (inside its connectionRequest()); state Connected. Bytes that had already arrived on
    // it follow as a dataArrival() from the event loop. Fails with 10022 for an id that
    // `listener` does not offer.
    SocketStatus accept(EventSocket& listener, qintptr requestId);
    // TCP, in state Closed: sets the remote host and port and starts connecting;
    // states ResolvingHost/Connecting, then Connected with connected(), or Error with
    // errorOccurred().
    SocketStatus connectTo(const QString& host, quint16 port);
    // Empty data send nothing. UDP: one datagram to remoteHost():remotePort(); the first
    // send opens the socket on a free port, which it keeps (state Open). A host name is
    // looked up synchronously. TCP: only in state Connected (else 40006); the bytes follow
    // every earlier send in order, and close() lets them drain before the connection ends.
    SocketStatus sendData(const QByteArray& data);
    // A text as its bytes in the local 8-bit encoding.
    SocketStatus sendText(const QString& text);

    // The first maxLen buffered bytes (all of them when maxLen is 0 or above the count).
    // getData() then empties the whole buffer; peekData() leaves it as it is.
    QByteArray getData(qint64 maxLen = 0);
    QByteArray peekData(qint64 maxLen = 0) const;
    // The same bytes as text from the local 8-bit encoding.
    QString getText(qint64 maxLen = 0);
    QString peekText(qint64 maxLen = 0) const;

    // Closes the socket and drops buffered data; state Closed. Bytes still queued on a
    // TCP connection are sent before it ends.
    void close();
    // TCP, in state Connected with nothing queued to send: hands the connection over as a
    // descriptor of the caller's own (non-blocking; the caller closes it), with the bytes
    // received and not yet taken in `received`. The object is then Closed and signals
    // nothing more about it. -1, with the object unchanged, otherwise.
    int releaseConnection(QByteArray* received);

signals:
    // Data were read into the buffer (UDP: one datagram); `bytesTotal` is the count now.
    void dataArrival(qint64 bytesTotal);
    // A listening object got a connection; accept() it on a closed object inside the slot.
    void connectionRequest(qintptr requestId);
    void connected();
    // The peer closed a connected socket (state Closing).
    void peerClosed();
    // A failure that happened after the operation returned; TCP goes to state Error.
    void errorOccurred(int number, const QString& description);
    void sendProgress(qint64 bytesSent, qint64 bytesRemaining);
    void sendComplete();

private:
    SocketStatus sendDatagram(const QByteArray& data);
    SocketStatus resolveRemoteHost(QHostAddress* address) const;
    void adoptTcp(QTcpSocket* socket);
    void retireTcp();
    void offerConnections();
    void readDatagrams();
    void readTcp();
    void catchUp();
    void onTcpStateChanged();
    void onTcpDisconnected();
    void onSocketError();
    void onBytesWritten(qint64 bytes);

    Protocol protocol_ = Tcp;
    State state_ = Closed;
    QString remoteHost_;
    quint16 remotePort_ = 0;
    QString remoteHostIP_;
    std::optional<uid_t> peerOwner_;
    quint16 localPort_ = 0;
    QString tag_;
    QHostAddress lastTarget_;
    QByteArray buffer_;

    QPointer<QUdpSocket> udp_;
    QPointer<QTcpSocket> tcp_;
    QPointer<QTcpServer> server_;
    // The connection offered by the connectionRequest() being emitted, by request id;
    // empty outside an emission.
    QHash<qintptr, QTcpSocket*> offered_;
};

}  // namespace ravizo::client
