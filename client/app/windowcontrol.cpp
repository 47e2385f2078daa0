#include "client/app/windowcontrol.h"

#include <functional>
#include <utility>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>

#include "client/app/runtimefolder.h"

namespace ravizo::client {

namespace {

constexpr qint64 kMaxRequestBytes = 64;
constexpr int kRequestTimeoutMs = 5000;
constexpr int kCloseTimeoutMs = 5000;

// The server of this process, when this process is the interactive client: there is at
// most one, since it holds the per-user instance lock.
InstanceServer* servingInstance = nullptr;

// Full paths, so the socket never lands in Qt's default place; "" without a private folder.
QString socketIn(const QString& folder) {
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Quorrel-Disk");
}

QString lockIn(const QString& folder) {
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Quorrel-Disk.lock");
}

// One of this process's top-level windows, by its native id.
QWidget* ownWindow(WId handle) {
    if (handle == 0) return nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->internalWinId() == handle) return window;
    return nullptr;
}

// "shown" after showing a hidden window, "visible" when it was visible already.
QString showTop(QWidget* window) {
    const bool wasHidden = !window->isVisible();
    window->showNormal();
    if (!wasHidden) return QStringLiteral("visible");
    window->raise();
    window->activateWindow();
    return QStringLiteral("shown");
}

// The answer to one request line for this process's windows; nullopt for a line that is
// not a request. `closer` closes a window (empty: its own close handling).
std::optional<QString> handleRequest(const QString& line,
                                     const std::function<void(QWidget*)>& closer) {
    const QStringList parts = line.split(u' ');
    if (parts.size() != 2) return std::nullopt;
    bool isNumber = false;
    const WId handle = parts[1].toULongLong(&isNumber);
    if (!isNumber) return std::nullopt;
    const QString& verb = parts[0];
    if (verb != u"text" && verb != u"visible" && verb != u"show" && verb != u"hide" &&
        verb != u"close")
        return std::nullopt;

    QWidget* window = ownWindow(handle);
    if (!window) return QString();
    if (verb == u"text") {
        QString title = window->windowTitle();
        return title.remove(u'\n').remove(u'\r');
    }
    if (verb == u"visible") return window->isVisible() ? QStringLiteral("1") : QStringLiteral("0");
    if (verb == u"show") return showTop(window);
    if (verb == u"hide") {
        window->hide();
        return QStringLiteral("hidden");
    }
    if (closer)
        closer(window);
    else
        window->close();
    return QStringLiteral("closed");
}

// The interactive client answers for itself: it is the only one, and waiting on its own
// socket would block the loop that serves it.
std::optional<QString> ask(const QString& verb, WId handle, int timeoutMs) {
    const QString request = verb + u' ' + QString::number(handle);
    if (servingInstance) return servingInstance->respond(request);
    return askRunningClient(request, timeoutMs);
}

}  // namespace

QString instanceSocketPath() { return socketIn(privateRuntimeFolder()); }

QString instanceLockPath() { return lockIn(privateRuntimeFolder()); }

bool windowAlive(WId handle) {
    const std::optional<QString> title = ask(QStringLiteral("text"), handle, kRequestTimeoutMs);
    return title && !title->isEmpty();
}

void closeWindowByHandle(WId handle) { ask(QStringLiteral("close"), handle, kCloseTimeoutMs); }

bool showWindowTop(WId handle) {
    return ask(QStringLiteral("show"), handle, kRequestTimeoutMs) == QStringLiteral("shown");
}

std::optional<QString> askRunningClient(const QString& request, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    const QString path = instanceSocketPath();
    if (path.isEmpty()) return std::nullopt;
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) return std::nullopt;
    socket.write((request + u'\n').toUtf8());
    socket.flush();
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return std::nullopt;
    }
    return QString::fromUtf8(socket.readLine()).chopped(1);
}

InstanceServer::InstanceServer(const QString& lockPath) : lock_(lockPath) {
    // A lock is stale only when its process is gone: the client runs for hours.
    lock_.setStaleLockTime(0);
}

std::unique_ptr<InstanceServer> InstanceServer::start() {
    const QString folder = privateRuntimeFolder();
    std::unique_ptr<InstanceServer> self(new InstanceServer(lockIn(folder)));
    const QString path = socketIn(folder);
    if (path.isEmpty()) {
        // Nowhere another account cannot reach: no lock and no socket rather than shared ones.
        servingInstance = self.get();
        return self;
    }
    if (self->lock_.tryLock(0)) {
        // Only the lock holder serves, so a socket file here is a killed client's.
        QLocalServer::removeServer(path);
    } else if (self->lock_.error() == QLockFile::LockFailedError) {
        return nullptr;
    }
    self->server_.setSocketOptions(QLocalServer::UserAccessOption);
    if (self->server_.listen(path)) {
        connect(&self->server_, &QLocalServer::newConnection, self.get(),
                &InstanceServer::acceptConnections);
    }
    servingInstance = self.get();
    return self;
}

void InstanceServer::setWindowCloser(std::function<void(QWidget*)> closer) {
    closer_ = std::move(closer);
}

void InstanceServer::setRequestHandler(
    std::function<std::optional<QString>(const QString&)> handler) {
    handler_ = std::move(handler);
}

std::optional<QString> InstanceServer::respond(const QString& request) const {
    std::optional<QString> answer = handleRequest(request, closer_);
    if (!answer && handler_) answer = handler_(request);
    return answer;
}

InstanceServer::~InstanceServer() {
    if (servingInstance == this) servingInstance = nullptr;
    server_.close();
}

void InstanceServer::acceptConnections() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        // A peer that never finishes its request does not keep the connection.
        QTimer::singleShot(kRequestTimeoutMs, socket, &QLocalSocket::abort);
        if (socket->bytesAvailable() > 0) answer(socket);
    }
}

void InstanceServer::answer(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes) socket->abort();
        return;
    }
    const QString line = QString::fromUtf8(socket->readLine(kMaxRequestBytes + 1)).trimmed();
    QPointer<QLocalSocket> guard(socket);
    const std::optional<QString> reply = respond(line);
    if (!guard) return;
    if (reply) {
        socket->write((*reply + u'\n').toUtf8());
        socket->flush();
    }
    socket->disconnectFromServer();
}

}  // namespace ravizo::client
