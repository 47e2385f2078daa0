/*
 * Runs the client's side of transfers: open() starts the command channel and a TCP listener and
 * picks the address that requests name. Each request function records one PendingTransfer, starts
 * the deadline and sends a "|"-separated command. When the engine connects back, takeConnection
 * starts the conversation at once for a remote engine; a connection from this computer is held in
 * openings_ until sortOpener tells the engine's first bytes from a second client's hand-over.
 * runConversation moves the pending transfer into conversation_, and conversationEnded tells the
 * guest about failures and emits transferFinished. pendingNumber_ ties each held connection to the
 * request it came for, and cancelRequested_ is read by the running conversation.
 */
#include "client/session/clientsession.h"

#include <QHostAddress>
#include <QMetaMethod>
#include <QtEndian>
#include <algorithm>
#include <memory>
#include <utility>

#include "client/language/mlanguage.h"
#include "client/net/commandchannel.h"
#include "client/net/loginkey.h"
#include "client/net/eventsocket.h"
#include "client/session/conversation.h"
#include "client/session/downloadlist.h"
#include "client/session/transferamount.h"
#include "client/session/uploadlist.h"
#include "client/util/api.h"
#include "client/util/paths.h"
#include "common/frames.h"
#include "common/net.h"

namespace ravizo::client {

namespace {

// The two file kinds are the only ones cancelTransfer acts on and whose expiry or break-off the
// session tells the guest about.
bool isFileKind(TransferKind kind) {
    return kind == TransferKind::fileUpload || kind == TransferKind::fileDownload;
}

QString messageText(const char* key, const char* builtIn) {
    return languageText("Message", key, builtIn);
}

// The archive the save request named, otherwise saveArchivePath of the configured program folder,
// or of programFolder() when the settings name none.
QString archiveOf(const PendingTransfer& pending, const ClientSettings& settings) {
    if (!pending.archive.isEmpty()) return pending.archive;
    const QString& folder = settings.programFolder;
    return saveArchivePath(folder.isEmpty() ? programFolder() : folder);
}

}  // namespace

ClientSession::ClientSession(ClientSettings settings, const QString& user, SessionEvents& events,
                             QObject* parent, LoginKey key)
    : QObject(parent),
      settings_(std::move(settings)),
      guest_{user, QStringLiteral("\\"), std::move(key)},
      events_(events) {
    // Single-shot: each setPending restarts it, so one request gets one expiry.
    deadline_.setSingleShot(true);
    // endPending returns at once when nothing is pending, so a timeout after the transfer started
    // or was cleared changes nothing.
    connect(&deadline_, &QTimer::timeout, this,
            [this] { endPending(TransferOutcome::noConnection); });
}

// Closing here logs the key out and releases the sockets even when the owner never called close().
ClientSession::~ClientSession() { close(); }

bool ClientSession::open(quint16 transferPort) {
    // A second open() first drops the earlier channel, listener and pending transfer; close() also
    // emits closed() here.
    close();
    channel_ = new MainChannel(settings_, guest_, this);
    listener_ = new EventSocket(this);
    listener_->setProtocol(EventSocket::Tcp);
    listener_->setLocalPort(transferPort);
    // Each connection request goes to takeConnection together with the listener it arrived on.
    connect(listener_, &EventSocket::connectionRequest, this,
            [this](qintptr requestId) { takeConnection(*listener_, requestId); });
    if (!listener_->listen().ok()) {
        // Also drops the channel made just above and emits closed(), so a false return leaves no
        // half-open session.
        close();
        return false;
    }
    // The address the engine connects back to: the one this PC sends from on its way to
    // the engine, not merely its first interface.
    QString local = listener_->localIP();
    // The first resolved engine address that yields a source address wins; when none does, the
    // listener's own address stays.
    for (std::uint32_t engine : net::resolve(settings_.serverAddress.toStdString())) {
        if (const auto source = net::sourceAddressFor(engine)) {
            local = QHostAddress(*source).toString();
            break;
        }
    }
    localAddress_ = local;
    return true;
}

void ClientSession::close() {
    // Held true while the running conversation is abandoned and the pending transfer dropped, then
    // reset so a later request does not start out cancelled.
    cancelRequested_ = true;
    if (conversation_) conversation_->abandon();
    conversation_.clear();
    clearPending();
    cancelRequested_ = false;
    // openings_ is emptied before its connections close; each is disconnected from the session so
    // a close cannot reach sortOpening or dropOpening, and deleted later because one of its own
    // signals may be on the stack.
    for (EventSocket* connection : std::exchange(openings_, {}).keys()) {
        connection->disconnect(this);
        connection->close();
        connection->deleteLater();
    }
    if (channel_) {
        // The log-out of an open session only: open() closes first and keeps the key.
        logOut(settings_.serverAddress, guest_.user, guest_.key);
        guest_.key.forget();
        channel_->socket().close();
        channel_->deleteLater();
        channel_ = nullptr;
    }
    if (listener_) {
        listener_->close();
        listener_->deleteLater();
        listener_ = nullptr;
    }
    // Emitted on every call, including the one open() makes first and the one from the destructor.
    emit closed();
}

// conversation_ is a QPointer, so it turns null by itself when the conversation deletes itself.
bool ClientSession::transferRunning() const { return conversation_ != nullptr; }

TransferKind ClientSession::runningKind() const {
    return conversation_ ? conversation_->kind() : TransferKind::none;
}

bool ClientSession::setPending(PendingTransfer pending) {
    // One pending transfer at a time: a second request would take the first one's
    // connection for itself.
    if (pending_.kind != TransferKind::none || conversation_) return false;
    pending_ = std::move(pending);
    // Connections held for an earlier request keep the old number and no longer count as
    // forPending in sortOpening.
    ++pendingNumber_;
    cancelRequested_ = false;
    deadline_.start(connectWithinMs_);
    return true;
}

bool ClientSession::sendCommand(const QString& text) {
    if (channel_ && channel_->send(text).ok()) return true;
    // Nothing will connect for a request that did not leave.
    clearPending();
    return false;
}

void ClientSession::clearPending() {
    deadline_.stop();
    pending_ = {};
}

void ClientSession::endPending(TransferOutcome outcome) {
    const TransferKind kind = pending_.kind;
    if (kind == TransferKind::none) return;
    // Cleared before the message, which lets events run: a late connection finds nothing.
    clearPending();
    // A cancel or a save request emits only transferFinished; the guest is told only when a file
    // transfer got no connection.
    if (outcome == TransferOutcome::noConnection && isFileKind(kind))
        events_.notify(messageText("1010", "服务器没有响应，传输已取消。"));
    emit transferFinished(kind, outcome, {});
}

bool ClientSession::requestDownload(const QStringList& names, const QString& targetFolder,
                                    const QStringList& folders) {
    // Each non-empty name is followed by "*": {"a.txt", "", "dir"} gives "a.txt*dir*" and selected
    // {"a.txt", "dir"}, so an empty name cannot shift the names after it.
    QString list;
    QStringList selected;
    for (const QString& name : names) {
        if (name.isEmpty()) continue;
        list += name + u'*';
        selected.append(name);
    }
    if (list.isEmpty() || targetFolder.isEmpty()) return false;
    PendingTransfer pending;
    pending.kind = TransferKind::fileDownload;
    pending.downloadNames = std::move(selected);
    pending.downloadFolders = folders;
    pending.downloadTarget = targetFolder.endsWith(u'\\') ? targetFolder : targetFolder + u'\\';
    // setPending refuses while another transfer is pending or running; nothing is sent then.
    if (!setPending(std::move(pending))) return false;
    return sendCommand(QStringLiteral("userdown|") + localAddress_ + u'|' +
                       guest_.user + u'|' + guest_.path + u'|' + list);
}

bool ClientSession::uploadPicked(const QString& pickedText) {
    if (pickedText.isEmpty()) return false;
    // The plan is built against the current remote folder.
    return requestUpload(planPickedUpload(pickedText, guest_.path));
}

bool ClientSession::uploadDropped(const QStringList& paths) {
    if (paths.isEmpty()) return false;
    return requestUpload(planDroppedUpload(paths, guest_.path));
}

bool ClientSession::requestUpload(const UploadPlan& plan) {
    // A name the list cannot carry would shift every later file onto another's name.
    if (!plan.list.unsendable.isEmpty()) {
        events_.notify(messageText("1011", "以下项目的名称含有无法上传的字符（* \\ | 或控制字符），"
                                           "没有上传任何文件：") +
                       u'\n' + plan.list.unsendable);
        return false;
    }
    // Bytes to megabytes: 3 145 728 bytes are 3.0, refused when freeSpace_ is 2.5. freeSpace_
    // starts at 0, so before the first usage reply any upload with bytes is refused.
    const double megabytes = static_cast<double>(plan.list.totalBytes) / 1024 / 1024;
    if (megabytes > freeSpace_) {
        events_.notify(languageText("Mavrel", "TxT2", "要上传的文件超过了磁盘的剩余空间，无法上传！"));
        return false;
    }
    return requestUpload(plan.base, plan.list.files, plan.remoteFolder);
}

bool ClientSession::requestUpload(const QString& base, const QStringList& files,
                                  const QString& remoteFolder) {
    PendingTransfer pending;
    pending.kind = TransferKind::fileUpload;
    pending.uploadBase = base;
    pending.uploadList = files;
    if (!setPending(std::move(pending))) return false;
    // The file list is not in the command; it goes on the engine's connection, either at once in
    // takeConnection (engine on this computer) or from the upload conversation.
    return sendCommand(QStringLiteral("userup|") + localAddress_ + u'|' +
                       guest_.user + u'|' + remoteFolder);
}

bool ClientSession::requestSaveBackup(qint64 game, const QString& archive) {
    PendingTransfer pending;
    pending.kind = TransferKind::saveBackup;
    pending.game = game;
    pending.archive = archive;
    if (!setPending(std::move(pending))) return false;
    // The backup names "<game>.zip" (42 gives "42.zip"), while the restore below names the bare id
    // "42".
    return sendCommand(QStringLiteral("upsave|") + localAddress_ + u'|' + guest_.user +
                       u'|' + QString::number(game) + QStringLiteral(".zip"));
}

bool ClientSession::requestSaveRestore(qint64 game, const QString& archive) {
    PendingTransfer pending;
    pending.kind = TransferKind::saveRestore;
    pending.game = game;
    pending.archive = archive;
    if (!setPending(std::move(pending))) return false;
    return sendCommand(QStringLiteral("downsave|") + localAddress_ + u'|' +
                       guest_.user + u'|' + QString::number(game));
}

void ClientSession::cancelTransfer() {
    if (!conversation_) {
        // Not connected yet: the request is dropped, and a connection that still comes
        // for it finds nothing pending and is closed.
        if (isFileKind(pending_.kind)) endPending(TransferOutcome::cancelled);
        return;
    }
    // A running save backup or restore cannot be cancelled.
    if (!isFileKind(conversation_->kind())) return;
    cancelRequested_ = true;
    // The transfer finds the request at its next step, after the chunk on its way.
    QMetaObject::invokeMethod(conversation_.data(), &Conversation::checkCancel,
                              Qt::QueuedConnection);
}

void ClientSession::requestListingAndUsage() {
    // Does nothing before open() or after close().
    if (!channel_) return;
    channel_->requestListing();
    channel_->requestUsage();
}

ClientSession::Opener ClientSession::sortOpener(QByteArrayView first, TransferKind kind) {
    // The hand-over words are tried before the pending kind: "ups" is undecided, "upsave|…" a
    // hand-over whatever the kind.
    if (first.isEmpty()) return Opener::undecided;
    // Whether `first` begins with `word`, or may still.
    const auto begins = [first](QByteArrayView word, bool* whole) {
        const qsizetype n = std::min(first.size(), word.size());
        *whole = first.size() >= word.size();
        return first.first(n) == word.first(n);
    };
    bool whole = false;
    for (const QByteArrayView word : {QByteArrayView("upsave|"), QByteArrayView("downsave|")})
        if (begins(word, &whole)) return whole ? Opener::handOver : Opener::undecided;
    const QByteArrayView ack(frames::kAck.data(), static_cast<qsizetype>(frames::kAck.size()));
    switch (kind) {
        case TransferKind::fileUpload:
        case TransferKind::saveBackup:
            if (begins(ack, &whole)) return whole ? Opener::engine : Opener::undecided;
            break;
        case TransferKind::fileDownload: {
            // Fewer than four bytes cannot give the little-endian length yet; bytes 10 00 00 00
            // give 16, taken when within kMaxListPayload, while 0 or more than the cap falls
            // through to stranger.
            if (first.size() < 4) return Opener::undecided;
            const quint32 length = qFromLittleEndian<quint32>(first.data());
            if (length > 0 && length <= frames::kMaxListPayload) return Opener::engine;
            break;
        }
        case TransferKind::saveRestore: {
            const QByteArrayView noFile(frames::kNoFile.data(),
                                        static_cast<qsizetype>(frames::kNoFile.size()));
            if (begins(noFile, &whole)) return whole ? Opener::engine : Opener::undecided;
            // A restore's answer may start with the game id, so any leading digit counts as the
            // engine.
            if (first.front() >= '0' && first.front() <= '9') return Opener::engine;
            break;
        }
        case TransferKind::none: break;
    }
    return Opener::stranger;
}

void ClientSession::takeConnection(EventSocket& listener, qintptr requestId) {
    const QString peer = listener.remoteHostIP();
    const bool local = QHostAddress(peer).isLoopback();
    // Awaited only when nothing runs, something is pending and the peer is the engine's address; a
    // remote connection that is not awaited is left to the listener.
    const bool awaited = !conversation_ && pending_.kind != TransferKind::none &&
                         isEngineAddress(peer, settings_.serverAddress);
    if (!awaited) {
        // Anything not taken here is closed by the listener; from this computer it is a
        // second client process handing over a game-save request.
        if (local) emit localConnectionOffered(listener, requestId);
        return;
    }
    if (local) {
        // The engine runs on this computer: its connection and a hand-over look alike
        // until the first bytes. The pending transfer and its deadline stay as they are.
        auto* connection = new EventSocket(this);
        connection->setProtocol(EventSocket::Tcp);
        if (!connection->accept(listener, requestId).ok()) {
            delete connection;
            return;
        }
        openings_.insert(connection, pendingNumber_);
        connect(connection, &EventSocket::dataArrival, this,
                [this, connection] { sortOpening(connection); });
        connect(connection, &EventSocket::peerClosed, this,
                [this, connection] { sortOpening(connection); });
        connect(connection, &EventSocket::errorOccurred, this,
                [this, connection] { dropOpening(connection); });
        // The timer is parented to the connection, so it cannot fire after the connection is
        // deleted; dropOpening ignores a connection already sorted.
        QTimer::singleShot(frames::kTimeoutMs, connection,
                           [this, connection] { dropOpening(connection); });
        // In an upload the engine speaks only after the list; a hand-over ignores it.
        if (pending_.kind == TransferKind::fileUpload)
            connection->sendData(uploadListFrame(pending_.uploadBase, pending_.uploadList));
        return;
    }
    // A remote engine cannot be a hand-over, so its conversation starts at once; the upload list
    // is still to be sent (false).
    std::unique_ptr<Conversation> conversation = pendingConversation(false);
    if (!conversation) return;
    // Called before start() because runConversation clears pending_, and its kind is kept for the
    // failure signal.
    const TransferKind kind = runConversation(conversation.get());
    if (!conversation->start(listener, requestId)) {
        // The unique_ptr deletes the conversation that failed to start.
        conversation_.clear();
        emit transferFinished(kind, TransferOutcome::failed, {});
        return;
    }
    conversation.release();  // deletes itself when it ends
}

void ClientSession::sortOpening(EventSocket* connection) {
    const auto opening = openings_.constFind(connection);
    if (opening == openings_.cend()) return;
    const bool forPending = *opening == pendingNumber_;
    // Peeked, not read: the bytes stay for the conversation or the hand-over slot. Sixteen are
    // enough for every word sortOpener looks at.
    const QByteArray first = connection->peekData(16);
    Opener opener = sortOpener(first, pending_.kind);
    const bool open = connection->state() == EventSocket::Connected;
    const bool readable = open || connection->state() == EventSocket::Closing;
    // Undecided on an open connection waits for more bytes; a closed or closing one is decided
    // now.
    if (opener == Opener::undecided && open) return;
    // A hand-over writes its request before it closes: a close without a byte is the
    // engine refusing the transfer, which the conversation then tells as such.
    if (opener == Opener::undecided && first.isEmpty()) opener = Opener::engine;
    openings_.erase(opening);
    connection->disconnect(this);
    // A hand-over goes out only when some slot is connected to localConnectionTaken; otherwise it
    // is closed below.
    if (opener == Opener::handOver && readable &&
        isSignalConnected(QMetaMethod::fromSignal(&ClientSession::localConnectionTaken))) {
        emit localConnectionTaken(connection);
        return;
    }
    // forPending keeps a connection held for an earlier request from running the current one.
    if (opener == Opener::engine && readable && forPending) {
        // A late engine connection for a transfer that ended finds nothing to run.
        if (std::unique_ptr<Conversation> conversation =
                pendingConversation(pending_.kind == TransferKind::fileUpload)) {
            runConversation(conversation.get());
            conversation.release()->start(connection);  // deletes itself when it ends
            return;
        }
    }
    connection->close();
    connection->deleteLater();
}

void ClientSession::dropOpening(EventSocket* connection) {
    // Nothing to do when the connection was already sorted or dropped, e.g. the timer after an
    // error.
    if (openings_.remove(connection) == 0) return;
    connection->disconnect(this);
    connection->close();
    connection->deleteLater();
}

std::unique_ptr<Conversation> ClientSession::pendingConversation(bool uploadListSent) {
    switch (pending_.kind) {
        case TransferKind::fileUpload:
            return makeFileUpload(*this, pending_.uploadBase, pending_.uploadList,
                                  uploadListSent);
        case TransferKind::fileDownload:
            return makeFileDownload(*this, pending_.downloadTarget, pending_.downloadNames,
                                    pending_.downloadFolders);
        case TransferKind::saveBackup:
            return makeSaveUpload(*this, archiveOf(pending_, settings_));
        case TransferKind::saveRestore:
            return makeSaveDownload(*this, archiveOf(pending_, settings_));
        case TransferKind::none: break;
    }
    return nullptr;
}

TransferKind ClientSession::runConversation(Conversation* conversation) {
    const TransferKind kind = pending_.kind;
    // pending_ is cleared first, so the kind is kept for the return; with conversation_ set,
    // setPending keeps refusing until the conversation ends.
    clearPending();
    conversation_ = conversation;
    emit transferStarted(kind);
    return kind;
}

void ClientSession::conversationEnded(Conversation* conversation, TransferOutcome outcome) {
    // Only the current conversation is forgotten; cancelRequested_ is reset for whatever comes
    // next.
    if (conversation_ == conversation) conversation_.clear();
    cancelRequested_ = false;
    if (conversation->kind() == TransferKind::fileDownload &&
        outcome == TransferOutcome::writeFailed)
        events_.notify(messageText("1012", "无法写入下载的文件，下载已停止：") + u'\n' +
                       toNativePath(conversation->detail()));
    if (outcome == TransferOutcome::notOnServer)
        events_.notify(notOnServerMessage(conversation->detail().split(u'*', Qt::SkipEmptyParts)));
    // Told like a request the engine never answered; the game saves tell theirs.
    if (outcome == TransferOutcome::brokenOff && isFileKind(conversation->kind()))
        events_.notify(brokenOffMessage(
            amountFromDetail(conversation->detail()).value_or(TransferAmount{})));
    emit transferFinished(conversation->kind(), outcome, conversation->detail());
}

}  // namespace ravizo::client
