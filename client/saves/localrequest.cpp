#include "client/saves/localrequest.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QHostAddress>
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

// Whether `fd` becomes ready for `events` before `deadline`. The event loop turns
// meanwhile, as the running client may be in this very process (tests).
bool waitFor(int fd, short events, const QDeadlineTimer& deadline) {
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, 10);
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents();
    }
}

}  // namespace

QString localSaveRequest(SaveRequest request, qint64 game) {
    return (request == SaveRequest::Backup ? QStringLiteral("upsave|")
                                           : QStringLiteral("downsave|")) +
           QString::number(game);
}

bool sendLocalSaveRequest(const QString& text, quint16 port) {
    // A plain socket: Qt would close it outright once its sending side is shut.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const QDeadlineTimer deadline(kWaitMs);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int error = 0;
    socklen_t size = sizeof error;
    const bool connected =
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 ||
         (errno == EINPROGRESS && waitFor(fd, POLLOUT, deadline) &&
          ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0));
    const QByteArray bytes = text.toLocal8Bit();
    qsizetype sent = 0;
    while (connected && sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + sent,
                                 static_cast<std::size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n > 0) sent += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        else if (!waitFor(fd, POLLOUT, QDeadlineTimer(kWaitMs))) break;
    }
    const bool whole = connected && sent == bytes.size();
    if (whole) {
        // Only the sending side is shut: the running client tells whose the request is by
        // the owner of this socket, which a socket closed outright no longer shows. It
        // closes first (a read finds the end), or the wait is over.
        ::shutdown(fd, SHUT_WR);
        const QDeadlineTimer closing(kWaitMs);
        char byte = 0;
        while (waitFor(fd, POLLIN, closing) && ::recv(fd, &byte, 1, 0) > 0) {
        }
    }
    ::close(fd);
    return whole;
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
        // Another local account must not start a transfer of this guest's saves.
        const bool ours = fromThisPc && connection->peerOwner() == ::geteuid();
        connection->close();
        connection->deleteLater();
        if (ours && fits && !text.isEmpty()) handle(text, take);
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
