// EventSocket over real loopback sockets: the receive buffer rules, the TCP life cycle and
// the error numbers callers rely on.
#include "client/net/eventsocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <memory>
#include <optional>

#include "common/net.h"
#include "qtwait.h"

namespace ravizo::client {
namespace {

using ravizo::testing::pumpEvents;
using ravizo::testing::waitUntil;

// An EventSocket in UDP mode and a plain socket it talks to. The EventSocket's first send
// opens it on a free port, which `peerOfSocket` learns from that datagram.
class EventSocketUdpPair : public ::testing::Test {
protected:
    // SetUp binds the raw UDP socket to port 0 on loopback, so the system picks a free port. It
    // points the EventSocket at that port and sends once. That first send opens the EventSocket,
    // and receiveFrom records the EventSocket's own address in peerOfSocket_, which every test
    // uses to send datagrams back to it.
    void SetUp() override {
        raw_ = net::UdpSocket::bind(0, net::kLoopback);
        ASSERT_TRUE(raw_);
        socket_.setProtocol(EventSocket::Udp);
        socket_.setRemoteHost(QStringLiteral("127.0.0.1"));
        socket_.setRemotePort(raw_->localAddress()->port);
        // Counting dataArrival emissions is how deliver and the tests learn that a datagram was
        // read. The length the signal carries is ignored.
        QObject::connect(&socket_, &EventSocket::dataArrival, [this](qint64) { ++arrivals_; });
        ASSERT_TRUE(socket_.sendData("hello").ok());
        auto first = raw_->receiveFrom(&peerOfSocket_, 2000);
        ASSERT_EQ(first, "hello");
        // Checked right after the first send: sending alone moves a UDP EventSocket to Open, with
        // no listen or connect call.
        EXPECT_EQ(socket_.state(), EventSocket::Open);
    }

    // Sends `datagram` to the EventSocket and waits until it has been read.
    void deliver(const std::string& datagram) {
        // The counter is snapshotted before sending, so the wait tracks this datagram and not one
        // already counted.
        const int before = arrivals_;
        ASSERT_TRUE(raw_->sendTo(datagram, peerOfSocket_));
        ASSERT_TRUE(waitUntil([&] { return arrivals_ > before; }));
    }

    // Optional because bind can fail. SetUp asserts it holds a socket before any use.
    std::optional<net::UdpSocket> raw_;
    // Filled by the first receiveFrom in SetUp. It is the only way back to the EventSocket, whose
    // port was chosen at its first send.
    net::Address peerOfSocket_;
    EventSocket socket_;
    // Only ever incremented. Callers compare it with earlier snapshots or exact totals instead of
    // resetting it.
    int arrivals_ = 0;
};

TEST_F(EventSocketUdpPair, KeepsItsPortAndNamesTheSenderOfEachDatagram) {
    // A second send leaves from the same address as the first, so the port bound by the first send
    // is kept, and localPort reports it.
    ASSERT_TRUE(socket_.sendData("again").ok());
    net::Address from;
    EXPECT_EQ(raw_->receiveFrom(&from, 2000), "again");
    EXPECT_EQ(from, peerOfSocket_);
    EXPECT_EQ(socket_.localPort(), peerOfSocket_.port);

    // Port 1 is a value the test never uses otherwise, so the later check proves remotePort was
    // rewritten from the datagram's sender and not kept.
    socket_.setRemotePort(1);  // replaced by the sender's port on arrival
    deliver("reply");
    EXPECT_EQ(socket_.remoteHostIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(socket_.remotePort(), raw_->localAddress()->port);
    EXPECT_EQ(socket_.getData(), "reply");
}

TEST_F(EventSocketUdpPair, TwoDatagramsBeforeAReadLeaveOnlyTheSecond) {
    // Both datagrams are sent before any read.
    ASSERT_TRUE(raw_->sendTo("first datagram", peerOfSocket_));
    ASSERT_TRUE(raw_->sendTo("second", peerOfSocket_));
    ASSERT_TRUE(waitUntil([&] { return arrivals_ == 2; }));
    // Both count as arrivals, but the buffer holds only the latest one: 6 bytes, the length of
    // "second", and not 20 for both together.
    EXPECT_EQ(socket_.dataCount(), 6);
    EXPECT_EQ(socket_.getData(), "second");
}

TEST_F(EventSocketUdpPair, GetDataEmptiesTheWholeBufferAndPeekDataNothing) {
    struct Case {
        qint64 maxLen;
        QByteArray expected;
    };
    // Against a ten-byte datagram, maxLen 6 takes six bytes and 1 takes one. Zero, negative, exact
    // and oversized lengths all take every byte.
    const Case cases[] = {{6, "012345"}, {0, "0123456789"}, {10, "0123456789"},
                          {20, "0123456789"}, {-1, "0123456789"}, {1, "0"}};
    for (const Case& c : cases) {
        // A fresh datagram per case replaces whatever was left, so each row starts from the same
        // ten bytes.
        deliver("0123456789");
        EXPECT_EQ(socket_.peekData(c.maxLen), c.expected) << c.maxLen;
        // peekData copies without consuming, so all ten bytes are still counted.
        EXPECT_EQ(socket_.dataCount(), 10) << c.maxLen;
        EXPECT_EQ(socket_.getData(c.maxLen), c.expected) << c.maxLen;
        // getData empties the whole buffer whatever length it returned: after getData(6) the count
        // goes from 10 to 0, and the four bytes not returned are lost.
        EXPECT_EQ(socket_.dataCount(), 0) << c.maxLen;
        // bytesReceived falls to zero with the buffer, so it reports what is held, not a running
        // total.
        EXPECT_EQ(socket_.bytesReceived(), 0) << c.maxLen;
        EXPECT_TRUE(socket_.getData().isEmpty()) << c.maxLen;
    }
}

TEST_F(EventSocketUdpPair, TextsTravelAsLocalEightBitBytes) {
    // The text calls convert between QString and bytes with the local eight-bit encoding. The
    // expected strings hold only where that encoding matches these bytes.
    deliver("\xE4\xB8\xAD\xE6\x96\x87|ok");
    EXPECT_EQ(socket_.peekText(), QStringLiteral("中文|ok"));
    // getText's length counts bytes, not characters: three bytes give exactly the first character
    // here.
    EXPECT_EQ(socket_.getText(3), QStringLiteral("中"));
    ASSERT_TRUE(socket_.sendText(QStringLiteral("密码")).ok());
    EXPECT_EQ(raw_->receiveFrom(nullptr, 2000), "\xE5\xAF\x86\xE7\xA0\x81");
}

TEST_F(EventSocketUdpPair, EmptyDataSendsNothing) {
    // Empty bytes and empty text both report success yet put nothing on the wire. The short wait
    // bounds how long the test spends proving that nothing arrives.
    EXPECT_TRUE(socket_.sendData(QByteArray()).ok());
    EXPECT_TRUE(socket_.sendText(QString()).ok());
    EXPECT_FALSE(raw_->receiveFrom(nullptr, 300).has_value());
}

TEST_F(EventSocketUdpPair, CloseDropsTheBufferAndTheNextSendReopens) {
    deliver("pending");
    // close throws away the unread datagram. The next send reopens the socket just as the first
    // send in SetUp did, with no explicit call.
    socket_.close();
    EXPECT_EQ(socket_.state(), EventSocket::Closed);
    EXPECT_EQ(socket_.dataCount(), 0);
    ASSERT_TRUE(socket_.sendData("after close").ok());
    EXPECT_EQ(raw_->receiveFrom(nullptr, 2000), "after close");
}

TEST(EventSocketUdp, UnusableDestinationsAreRefusedWithTheirNumbers) {
    struct Case {
        QString host;
        int number;
    };
    // Each case uses a fresh EventSocket, so the refusal comes at its first send. An empty host
    // and a host of only blanks give the same number. The .invalid name cannot resolve, and an
    // IPv6 loopback is refused with a number of its own.
    const Case cases[] = {
        {QString(), 10039},
        {QStringLiteral("   "), 10039},
        {QStringLiteral("no-such-host.invalid"), 11001},
        {QStringLiteral("::1"), 10047},
    };
    for (const Case& c : cases) {
        EventSocket socket;
        socket.setProtocol(EventSocket::Udp);
        socket.setRemoteHost(c.host);
        socket.setRemotePort(9);
        const SocketStatus status = socket.sendData("x");
        EXPECT_EQ(status.number(), c.number) << c.host.toStdString();
        // Every refusal carries the text socketErrorText gives for its number and names SendData
        // as its source.
        EXPECT_EQ(status.description(), socketErrorText(c.number));
        EXPECT_EQ(status.source(), QStringLiteral("SendData"));
    }
}

// A listening EventSocket that accepts every connection into a new EventSocket.
class EventSocketTcpPair : public ::testing::Test {
protected:
    // listen with no local port set yields a nonzero port, which port_ keeps for clients. The
    // handler counts every request and notes the peer before deciding. With acceptIncoming_ false
    // it returns without accepting. Each accepted connection replaces server_, so only the latest
    // one is kept.
    void SetUp() override {
        ASSERT_TRUE(listener_.listen().ok());
        ASSERT_EQ(listener_.state(), EventSocket::Listening);
        port_ = listener_.localPort();
        ASSERT_NE(port_, 0);
        QObject::connect(&listener_, &EventSocket::connectionRequest, [this](qintptr id) {
            ++requests_;
            // While the connectionRequest handler runs, the listener's remoteHostIP names the
            // requesting peer.
            requestPeer_ = listener_.remoteHostIP();
            if (!acceptIncoming_) return;
            auto accepted = std::make_unique<EventSocket>();
            // An ASSERT inside the lambda only leaves the lambda. On failure server_ stays null,
            // and the waits on it time out.
            ASSERT_TRUE(accepted->accept(listener_, id).ok());
            QObject::connect(accepted.get(), &EventSocket::dataArrival,
                             [this](qint64) { ++serverArrivals_; });
            // server_ is set only after the arrival counter is connected, so a wait on server_ !=
            // nullptr sees a socket that is ready to count.
            server_ = std::move(accepted);
        });
    }

    // Connects an EventSocket client and waits for both ends.
    std::unique_ptr<EventSocket> connectClient() {
        auto client = std::make_unique<EventSocket>();
        // Uses EXPECT rather than ASSERT because the function returns a value. Failures are
        // recorded, and the client is returned anyway.
        EXPECT_TRUE(client->connectTo(QStringLiteral("127.0.0.1"), port_).ok());
        // Waits for both conditions, since the client reaching Connected and the server side being
        // accepted are separate events.
        EXPECT_TRUE(waitUntil([&] {
            return client->state() == EventSocket::Connected && server_ != nullptr;
        }));
        return client;
    }

    EventSocket listener_;
    quint16 port_ = 0;
    // Read by the handler at each request, so a test can change it between connections.
    bool acceptIncoming_ = true;
    int requests_ = 0;
    QString requestPeer_;
    std::unique_ptr<EventSocket> server_;
    int serverArrivals_ = 0;
};

TEST_F(EventSocketTcpPair, ConnectsAndKeepsAppendingUntilTheDataAreTaken) {
    bool connectedSignal = false;
    auto client = std::make_unique<EventSocket>();
    QObject::connect(client.get(), &EventSocket::connected, [&] { connectedSignal = true; });
    ASSERT_TRUE(client->connectTo(QStringLiteral("127.0.0.1"), port_).ok());
    // connectTo returns before the connection exists, so the state right after lies somewhere from
    // ResolvingHost to Connecting. This check relies on the enum order.
    EXPECT_GE(client->state(), EventSocket::ResolvingHost);  // resolving, resolved or connecting
    EXPECT_LE(client->state(), EventSocket::Connecting);
    ASSERT_TRUE(waitUntil([&] { return connectedSignal && server_ != nullptr; }));
    EXPECT_EQ(client->state(), EventSocket::Connected);
    EXPECT_EQ(server_->state(), EventSocket::Connected);
    EXPECT_EQ(requestPeer_, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(server_->remoteHostIP(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(client->localIP(), QStringLiteral("127.0.0.1"));
    // Not connected: an address of this host that other PCs can reach, when there is one.
    const QHostAddress hostAddress(listener_.localIP());
    EXPECT_EQ(hostAddress.protocol(), QAbstractSocket::IPv4Protocol);
    // Any 127.x.x.x address is loopback and unreachable from other hosts, so it must not be
    // reported.
    EXPECT_NE(hostAddress, QHostAddress(QStringLiteral("127.0.1.1")));

    int completed = 0;
    QObject::connect(client.get(), &EventSocket::sendComplete, [&] { ++completed; });
    ASSERT_TRUE(client->sendData("nextit").ok());
    // The wait needs both the six bytes at the server and exactly one sendComplete.
    ASSERT_TRUE(waitUntil([&] { return server_->dataCount() == 6 && completed == 1; }));
    ASSERT_TRUE(client->sendText(QStringLiteral("ok")).ok());
    // TCP keeps appending until the data are taken: 6 + 2 = 8 bytes, which getData returns
    // together in order.
    ASSERT_TRUE(waitUntil([&] { return server_->dataCount() == 8; }));
    EXPECT_EQ(server_->getData(), "nextitok");

    ASSERT_TRUE(server_->sendData("back").ok());
    ASSERT_TRUE(waitUntil([&] { return client->dataCount() == 4; }));
    EXPECT_EQ(client->getText(), QStringLiteral("back"));
}

TEST_F(EventSocketTcpPair, UnacceptedConnectionIsClosedAndListeningGoesOn) {
    // The handler still counts this request but leaves it unaccepted. The peer then reads end of
    // stream or a reset.
    acceptIncoming_ = false;
    auto refused = net::TcpStream::connect(net::Address{net::kLoopback, port_}, 2000);
    ASSERT_TRUE(refused);
    ASSERT_TRUE(waitUntil([&] { return requests_ == 1; }));
    ASSERT_TRUE(refused->waitReadable(5000));
    char byte;
    EXPECT_LE(::recv(refused->fd(), &byte, 1, 0), 0);  // end of stream (or reset)
    EXPECT_EQ(listener_.state(), EventSocket::Listening);

    acceptIncoming_ = true;
    auto client = connectClient();
    // A second request being counted and accepted proves the listener kept working after the
    // unaccepted one.
    EXPECT_EQ(requests_, 2);
}

TEST_F(EventSocketTcpPair, BytesSentBeforeTheAcceptArriveAfterIt) {
    auto raw = net::TcpStream::connect(net::Address{net::kLoopback, port_}, 2000);
    ASSERT_TRUE(raw);
    // The bytes may leave before the handler has run. They wait in the kernel and reach the
    // accepted EventSocket in a single dataArrival.
    ASSERT_TRUE(raw->sendAll("early bytes", 2000));
    // server_ is tested first because the handler may not have run when the wait starts.
    ASSERT_TRUE(waitUntil([&] { return server_ && server_->dataCount() == 11; }));
    EXPECT_EQ(serverArrivals_, 1);
    EXPECT_EQ(server_->getData(), "early bytes");
}

// A released connection goes on as the caller's descriptor: the bytes the object held come
// with it, later bytes arrive on the descriptor, and the peer sees no close until the caller
// closes it.
TEST_F(EventSocketTcpPair, AReleasedConnectionGoesOnOnItsDescriptorWithTheBytesHeld) {
    auto raw = net::TcpStream::connect(net::Address{net::kLoopback, port_}, 2000);
    ASSERT_TRUE(raw);
    ASSERT_TRUE(raw->sendAll("held", 2000));
    ASSERT_TRUE(waitUntil([&] { return server_ && server_->dataCount() == 4; }));
    QByteArray received;
    // releaseConnection hands back a descriptor and fills `received` with the bytes the object
    // held. The object itself goes to Closed.
    net::TcpStream released(server_->releaseConnection(&received));
    ASSERT_TRUE(released.valid());
    EXPECT_EQ(received, "held");
    EXPECT_EQ(server_->state(), EventSocket::Closed);
    // A second release on the closed object yields -1.
    EXPECT_EQ(server_->releaseConnection(&received), -1);
    // Gives any close the Qt side might queue time to run before the peer is checked.
    pumpEvents(50);
    EXPECT_FALSE(raw->waitReadable(100));  // Qt's own descriptor went without a close

    ASSERT_TRUE(raw->sendAll("later", 2000));
    EXPECT_EQ(released.receiveExact(5, 2000).value_or("(none)"), "later");
    // Still 1: "later" went only to the released descriptor, never through the object.
    EXPECT_EQ(serverArrivals_, 1);
    ASSERT_TRUE(released.sendAll("back", 2000));
    EXPECT_EQ(raw->receiveExact(4, 2000).value_or("(none)"), "back");
    released.close();
    // Only after the caller closes the descriptor does the peer become readable, with an orderly
    // end.
    EXPECT_TRUE(raw->waitReadable(2000));
    char byte;
    EXPECT_EQ(::recv(raw->fd(), &byte, 1, 0), 0);  // an orderly end, now
}

TEST_F(EventSocketTcpPair, PeerCloseLeavesTheLastBytesReadable) {
    auto raw = net::TcpStream::connect(net::Address{net::kLoopback, port_}, 2000);
    ASSERT_TRUE(raw);
    ASSERT_TRUE(waitUntil([&] { return server_ != nullptr; }));
    bool closedSignal = false;
    QObject::connect(server_.get(), &EventSocket::peerClosed, [&] { closedSignal = true; });
    ASSERT_TRUE(raw->sendAll("ok", 2000));
    // Closing right after sending tests that bytes sent just before the peer's close are not lost.
    raw->close();
    ASSERT_TRUE(waitUntil([&] { return closedSignal; }));
    // After peerClosed the server is Closing, not Closed. Its buffered bytes stay readable, but
    // sending is refused.
    EXPECT_EQ(server_->state(), EventSocket::Closing);
    EXPECT_EQ(server_->getData(), "ok");
    EXPECT_EQ(server_->sendData("late").number(), kWrongProtocolOrState);
}

TEST_F(EventSocketTcpPair, CloseRightAfterALargeSendStillDeliversEveryByteInOrder) {
    auto client = connectClient();
    ASSERT_NE(server_, nullptr);
    // The odd extra 17 bytes leave a partial final chunk.
    QByteArray payload(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    // The byte pattern varies along the payload, so a dropped, repeated or reordered chunk makes
    // the comparison fail.
    for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char((i * 131) >> 3);
    bool closedSignal = false;
    QObject::connect(server_.get(), &EventSocket::peerClosed, [&] { closedSignal = true; });
    QByteArray received;
    // Draining at each arrival keeps the server below its buffer limit, so only close timing is
    // tested.
    QObject::connect(server_.get(), &EventSocket::dataArrival,
                     [&](qint64) { received += server_->getData(); });
    ASSERT_TRUE(client->sendData(payload).ok());
    client->close();
    // close returns Closed at once, while the queued bytes are still delivered afterwards.
    EXPECT_EQ(client->state(), EventSocket::Closed);
    ASSERT_TRUE(waitUntil([&] { return closedSignal; }, 20000));
    // A final drain takes bytes that arrived with the close and were not followed by another
    // dataArrival.
    received += server_->getData();
    EXPECT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload);
}

TEST_F(EventSocketTcpPair, AFullBufferHoldsThePeerBackWithoutLosingBytes) {
    auto client = connectClient();
    ASSERT_NE(server_, nullptr);
    // Five MiB past the buffer limit, so the sender must be held back for the payload to arrive
    // whole.
    const qint64 total = EventSocket::kMaxBuffered + 5 * 1024 * 1024;
    QByteArray payload(total, Qt::Uninitialized);
    // 251 does not divide a power of two, so the pattern never lines up with buffer-sized chunks,
    // and a lost or shifted chunk shows.
    for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = char(i % 251);
    ASSERT_TRUE(client->sendData(payload).ok());
    // Nobody takes the data: the buffer fills up to its limit and stops there.
    ASSERT_TRUE(waitUntil([&] { return server_->dataCount() == EventSocket::kMaxBuffered; },
                          20000));
    // Pumping further events and finding the count unchanged shows that reading stops at the limit
    // instead of overrunning it.
    pumpEvents(200);
    EXPECT_EQ(server_->dataCount(), EventSocket::kMaxBuffered);
    QByteArray received = server_->getData();
    // Each getData empties the buffer, which lets reading resume. The predicate drains on every
    // poll until all bytes are in.
    ASSERT_TRUE(waitUntil([&] {
        received += server_->getData();
        return received.size() >= total;
    }, 20000));
    EXPECT_TRUE(received == payload);
}

TEST_F(EventSocketTcpPair, ConnectToAClosedPortEndsInStateError) {
    // Listening and closing again leaves a port that had a listener a moment ago and now has none.
    EventSocket probe;
    ASSERT_TRUE(probe.listen().ok());
    const quint16 freePort = probe.localPort();
    probe.close();

    EventSocket client;
    int number = 0;
    QString description;
    QObject::connect(&client, &EventSocket::errorOccurred, [&](int n, const QString& text) {
        number = n;
        description = text;
    });
    ASSERT_TRUE(client.connectTo(QStringLiteral("127.0.0.1"), freePort).ok());
    ASSERT_TRUE(waitUntil([&] { return number != 0; }));
    EXPECT_EQ(number, 10061);
    EXPECT_EQ(description, QStringLiteral("Connection refused."));
    // A refused connect reports through errorOccurred and leaves the socket in Error, even though
    // connectTo itself returned ok.
    EXPECT_EQ(client.state(), EventSocket::Error);
}

TEST_F(EventSocketTcpPair, ATakenPortRaises10048) {
    EventSocket second;
    // Asks for the port the fixture's listener already holds.
    second.setLocalPort(port_);
    const SocketStatus status = second.listen();
    EXPECT_EQ(status.number(), 10048);
    EXPECT_EQ(status.description(), QStringLiteral("Address already in use."));
    EXPECT_EQ(status.source(), QStringLiteral("Listen"));
    // A failed listen leaves the socket Closed, not Listening or Error.
    EXPECT_EQ(second.state(), EventSocket::Closed);
}

TEST(EventSocketTcp, OperationsOutOfStateAreRefused) {
    EventSocket idle;
    // A TCP socket that is neither connected nor listening refuses to send.
    SocketStatus status = idle.sendData("nextit");
    EXPECT_EQ(status.number(), 40006);
    EXPECT_EQ(status.description(),
              QStringLiteral(
                  "Wrong protocol or connection state for the requested transaction or request"));
    EventSocket notListening;
    // accept from a socket that is not listening gives a different number than the state refusals
    // below.
    EXPECT_EQ(idle.accept(notListening, 12345).number(), 10022);  // nothing on offer

    EventSocket listening;
    ASSERT_TRUE(listening.listen().ok());
    EXPECT_EQ(listening.sendData("x").number(), 40006);
    struct Case {
        const char* what;
        SocketStatus status;
    };
    // Each call runs on the already listening socket, in array order. All are refused, and none
    // changes its state.
    const Case cases[] = {
        {"listen again", listening.listen()},
        {"accept", listening.accept(idle, 1)},
        {"connect", listening.connectTo(QStringLiteral("127.0.0.1"), 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.number(), 40020) << c.what;
        EXPECT_EQ(c.status.description(), QStringLiteral("Invalid operation at current state"));
    }
    EXPECT_EQ(listening.state(), EventSocket::Listening);

    EventSocket udp;
    udp.setProtocol(EventSocket::Udp);
    // UDP listen gets the wrong-protocol number, not the invalid-state number that a listening TCP
    // socket gets.
    EXPECT_EQ(udp.listen().number(), 40006);
}

TEST(SocketErrorText, KnownNumbersHaveTheirTextsAndOthersAreUnknown) {
    // Any number without a text, including zero and negatives, maps to "Unknown error.".
    const std::pair<int, const char*> cases[] = {
        {10048, "Address already in use."},     {10061, "Connection refused."},
        {11001, "Host not found."},             {10092, "Winsock.dll version out of range."},
        {kUnknownSocketError, "Unknown error."}, {0, "Unknown error."},
        {-5, "Unknown error."},
    };
    for (const auto& [number, text] : cases)
        EXPECT_EQ(socketErrorText(number), QString::fromLatin1(text)) << number;
}

}  // namespace
}  // namespace ravizo::client
