#include "client/saves/localrequest.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

#include "client/net/eventsocket.h"
#include "client/util/fields.h"
#include "common/server_settings.h"

namespace ravizo::client {

namespace {

constexpr int kWaitMs = 1000;
// "downsave|" and more digits than any game id has.
constexpr qint64 kMaxRequestBytes = 64;

void handle(const QString& text,
            const std::function<void(SaveRequest request, qint64 game)>& take) {
    const QString word = getField(text, 1);
    const qint64 game = ravizo::server_settings::roundHalfEven(
        ravizo::server_settings::leadingNumber(getField(text, 2).toStdString()));
    if (word == u"upsave")
        take(SaveRequest::Backup, game);
    else if (word == u"downsave")
        take(SaveRequest::Restore, game);
}

}  // namespace

QString localSaveRequest(SaveRequest request, qint64 game) {
    return (request == SaveRequest::Backup ? QStringLiteral("upsave|")
                                           : QStringLiteral("downsave|")) +
           QString::number(game);
}

bool sendLocalSaveRequest(const QString& text, quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(kWaitMs)) return false;
    const QByteArray bytes = text.toLocal8Bit();
    if (socket.write(bytes) != bytes.size()) return false;
    while (socket.bytesToWrite() > 0)
        if (!socket.waitForBytesWritten(kWaitMs)) return false;
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState) socket.waitForDisconnected(kWaitMs);
    return true;
}

void acceptLocalRequest(EventSocket* connection, const SaveHost& host) {
    acceptLocalRequest(connection, [host](SaveRequest request, qint64 game) {
        if (request == SaveRequest::Backup)
            backupSave(game, host);
        else
            requestRestore(game, host);
    });
}

void acceptLocalRequest(EventSocket* connection,
                        std::function<void(SaveRequest request, qint64 game)> take) {
    const bool fromThisPc = QHostAddress(connection->remoteHostIP()).isLoopback();
    const auto handled = std::make_shared<bool>(false);
    const auto finish = [connection, take = std::move(take), handled, fromThisPc] {
        if (*handled) return;
        *handled = true;
        const bool fits = connection->dataCount() <= kMaxRequestBytes;
        const QString text = connection->getText();
        connection->close();
        connection->deleteLater();
        if (fromThisPc && fits && !text.isEmpty()) handle(text, take);
    };
    if (!fromThisPc ||
        (connection->state() != EventSocket::Connected && connection->state() != EventSocket::Closing)) {
        finish();
        return;
    }
    QObject::connect(connection, &EventSocket::dataArrival, connection, [finish](qint64 count) {
        if (count > kMaxRequestBytes) finish();
    });
    QObject::connect(connection, &EventSocket::peerClosed, connection, finish);
    QObject::connect(connection, &EventSocket::errorOccurred, connection, finish);
    QTimer::singleShot(kWaitMs, connection, finish);
    if (connection->state() == EventSocket::Closing) finish();
}

}  // namespace ravizo::client
