// The local hand-over of game-save requests in process: the bytes a second process sends,
// and what the running client does with a connection its listener accepted.
#include "client/saves/localrequest.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

#include "client/net/eventsocket.h"
#include "qt_gtest.h"
#include "qtwait.h"
#include "save_fixture.h"

namespace ravizo::client {
namespace {

using ravizo::testing::pumpEvents;
using ravizo::testing::SaveFixture;
using ravizo::testing::waitUntil;
using ravizo::testing::writeFile;

TEST(LocalSaveRequest, TheTextIsTheVerbAndTheGameInDecimal) {
    EXPECT_EQ(localSaveRequest(SaveRequest::Backup, 12), "upsave|12");
    EXPECT_EQ(localSaveRequest(SaveRequest::Restore, 70000), "downsave|70000");
}

TEST(LocalSaveRequest, GoesOutUnframedAndTheConnectionIsClosed) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    ASSERT_TRUE(sendLocalSaveRequest(QStringLiteral("downsave|305"), server.serverPort()));
    // The sender turned the event loop while it waited for the close, which took the
    // connection in already.
    ASSERT_TRUE(server.hasPendingConnections() || server.waitForNewConnection(1000));
    std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
    QByteArray received;
    while (peer->waitForReadyRead(1000)) received += peer->readAll();
    received += peer->readAll();
    EXPECT_EQ(received, "downsave|305");
    EXPECT_EQ(peer->state(), QAbstractSocket::UnconnectedState);
}

TEST(LocalSaveRequest, WithoutAListenerNothingIsSent) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    server.close();
    EXPECT_FALSE(sendLocalSaveRequest(QStringLiteral("upsave|1"), port));
}

// The running client's listener: every connection goes to acceptLocalRequest.
class LocalRequests : public SaveFixture {
protected:
    void SetUp() override {
        SaveFixture::SetUp();
        listener_.setProtocol(EventSocket::Tcp);
        ASSERT_TRUE(listener_.listen().ok());
        QObject::connect(&listener_, &EventSocket::connectionRequest, [this](qintptr id) {
            auto* connection = new EventSocket(&listener_);
            connection->setProtocol(EventSocket::Tcp);
            if (connection->accept(listener_, id).ok()) acceptLocalRequest(connection, host());
        });
    }

    enum class End { sendingSide, whole, none };
    // Connects to the listener, sends `bytes` and closes the sending side (as a second
    // process does), the whole connection, or nothing.
    std::unique_ptr<QTcpSocket> send(const QByteArray& bytes, End end = End::sendingSide) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, listener_.localPort());
        EXPECT_TRUE(socket->waitForConnected(1000));
        socket->write(bytes);
        socket->flush();
        if (end == End::sendingSide)
            ::shutdown(static_cast<int>(socket->socketDescriptor()), SHUT_WR);
        if (end == End::whole) socket->disconnectFromHost();
        return socket;
    }

    EventSocket listener_;
};

TEST_F(LocalRequests, DownsaveAsksTheEngineForTheArchive) {
    const auto socket = send("downsave|7");
    ASSERT_TRUE(waitUntil([&] { return !commands.empty(); }, 30000));
    EXPECT_EQ(commands, std::vector<QString>{"downsave|127.0.0.1|ALICE|7"});
    EXPECT_EQ(modes, std::vector<int>{2});
}

TEST_F(LocalRequests, UpsavePacksTheSavesAndAsksTheEngineToFetchThem) {
    writeGameSave("[12]\r\nIDCSavePath=Save\\*.sav\r\n");
    writeFile(driveD("Games/Alpha/Save/a.sav"), "slot");
    const auto socket = send("upsave|12");
    ASSERT_TRUE(waitUntil([&] { return !commands.empty(); }, 30000));
    EXPECT_EQ(commands, std::vector<QString>{"upsave|127.0.0.1|ALICE|12.zip"});
    EXPECT_EQ(modes, std::vector<int>{1});
}

TEST_F(LocalRequests, AnOpenConnectionIsReadAfterASecond) {
    // Measured from before the request, so a late test thread cannot make it look early.
    QElapsedTimer sinceSent;
    sinceSent.start();
    const auto socket = send("downsave|42", End::none);
    ASSERT_TRUE(waitUntil([&] { return !commands.empty(); }, 30000));
    EXPECT_GE(sinceSent.elapsed(), 1000);
    EXPECT_EQ(commands, std::vector<QString>{"downsave|127.0.0.1|ALICE|42"});
    EXPECT_TRUE(waitUntil([&] { return socket->state() == QAbstractSocket::UnconnectedState; }))
        << "the client did not close the connection";
}

// Whose a request is shows only while the sender holds its socket: one closed outright
// might have been any local account's, and is ignored like one of another account.
TEST_F(LocalRequests, ARequestWhoseSenderCannotBeToldIsIgnored) {
    send("downsave|7", End::whole).reset();
    pumpEvents(500);
    EXPECT_TRUE(commands.empty());
    EXPECT_TRUE(modes.empty());
    const auto socket = send("downsave|8");
    ASSERT_TRUE(waitUntil([&] { return !commands.empty(); }, 30000));
    EXPECT_EQ(commands, std::vector<QString>{"downsave|127.0.0.1|ALICE|8"});
}

TEST_F(LocalRequests, AnythingElseIsIgnored) {
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("hello|12"), QByteArray("UPSAVE|12"), QByteArray("nextit"),
          QByteArray("downsave|") + QByteArray(80, '7')}) {
        SCOPED_TRACE(bytes.left(20).toStdString());
        const auto socket = send(bytes);
        pumpEvents(200);
        EXPECT_TRUE(commands.empty());
        EXPECT_TRUE(modes.empty());
    }
}

}  // namespace
}  // namespace ravizo::client
