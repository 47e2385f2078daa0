/*
 * Implements the conversation base and its file-transfer subclass. start() accepts the offered
 * connection on the object's own TCP socket, records it in `running`, wires arrival, peer-close
 * and error signals, and then calls begin(). Arriving bytes collect in input_, and the subclasses'
 * received() consumes them through takeFrame(), takeAck() and takeAll(), which advance
 * inputBegin_. Every end path (a close, an error, the deadline or a cancel) goes through stop() to
 * finish(). finish() runs once: it detaches and closes the socket, clears `running`, calls
 * wrapUp() and schedules deletion.
 */
#include "client/transfer/conversation.h"

#include <QCoreApplication>
#include <QtEndian>
#include <string_view>

#include "client/net/eventsocket.h"
#include "common/frames.h"

namespace disk {

namespace {

using ravizo::client::EventSocket;

// Size of the little-endian length that opens each frame.
constexpr qsizetype kHeader = 4;

// Cleared both by finish() and by the destructor, so current() never hands out a deleted object.
Conversation* running = nullptr;

}  // namespace

QByteArray MakeFrame(QByteArrayView payload) {
    const std::string frame =
        ravizo::frames::makeFrame(std::string_view(payload.data(), payload.size()));
    return QByteArray(frame.data(), static_cast<qsizetype>(frame.size()));
}

// On failure, returning destroys the object through the unique_ptr; on success it owns itself
// until finish() calls deleteLater().
Conversation* startConversation(std::unique_ptr<Conversation> conversation, qintptr requestId) {
    if (!conversation->start(requestId)) return nullptr;
    return conversation.release();
}

Conversation::Conversation(TransferKind kind)
    : QObject(QCoreApplication::instance()), kind_(kind), socket_(new EventSocket(this)) {
    deadline_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &Conversation::onStopEvent);
}

Conversation::~Conversation() {
    if (running == this) running = nullptr;
}

Conversation* Conversation::current() { return running; }

// `running` is set only once the accept succeeded, and the signals are connected before begin(),
// so begin() may already send or finish.
bool Conversation::start(qintptr requestId) {
    socket_->setProtocol(EventSocket::Tcp);
    if (!socket_->accept(requestId).ok()) return false;
    running = this;
    connect(socket_, &EventSocket::dataArrival, this, &Conversation::onArrival);
    connect(socket_, &EventSocket::peerClosed, this, &Conversation::onStopEvent);
    connect(socket_, &EventSocket::errorOccurred, this, &Conversation::onStopEvent);
    emit transferEvents().started(kind_);
    begin();
    return true;
}

bool Conversation::checkCancel() {
    bool& cancel = pendingTransfer().cancelTransfer;
    // When the conversation has finished or is not a file transfer, the flag is left set and
    // nothing happens.
    if (finished_ || !cancel) return false;
    if (kind_ != TransferKind::fileUpload && kind_ != TransferKind::fileDownload) return false;
    cancel = false;
    stop();
    return true;
}

void Conversation::expectWithin(int milliseconds) { deadline_.start(milliseconds); }

bool Conversation::send(QByteArrayView bytes) {
    if (socket_->state() != EventSocket::Connected) return false;
    return socket_->sendData(QByteArray::fromRawData(bytes.data(), bytes.size())).ok();
}

Conversation::FrameStatus Conversation::takeFrame(qsizetype maxPayload,
                                                  QByteArrayView* payload) {
    // Example: the header declares 10 and 8 payload bytes follow, so available is 12, which is
    // below 14 and gives partial; nothing is consumed, so the next call reads the same header
    // again.
    const qsizetype available = input_.size() - inputBegin_;
    if (available < kHeader) return FrameStatus::partial;
    const char* frame = input_.constData() + inputBegin_;
    const quint32 length = qFromLittleEndian<quint32>(frame);
    // The cap is checked before waiting for the payload, so an oversized declared length fails at
    // once instead of buffering it.
    if (length == 0 || length > static_cast<quint64>(maxPayload)) return FrameStatus::broken;
    if (available < kHeader + static_cast<qsizetype>(length)) return FrameStatus::partial;
    *payload = QByteArrayView(frame + kHeader, static_cast<qsizetype>(length));
    inputBegin_ += kHeader + static_cast<qsizetype>(length);
    return FrameStatus::whole;
}

bool Conversation::takeAck() {
    const qsizetype size = static_cast<qsizetype>(ravizo::frames::kAck.size());
    if (input_.size() - inputBegin_ < size) return false;
    inputBegin_ += size;
    return true;
}

QByteArray Conversation::takeAll() {
    QByteArray rest = input_.mid(inputBegin_);
    inputBegin_ = input_.size();
    return rest;
}

// The socket's signals are detached and the timer is stopped so that no late arrival or timeout
// re-enters a finished object.
void Conversation::finish(bool completed) {
    if (finished_) return;
    finished_ = true;
    deadline_.stop();
    socket_->disconnect(this);
    socket_->close();
    if (running == this) running = nullptr;
    wrapUp(completed);
    emit transferEvents().finished(kind_, completed);
    deleteLater();
}

void Conversation::onArrival() {
    QByteArray arrived = socket_->getData();
    // When everything was consumed, the new bytes replace the buffer; otherwise the consumed
    // prefix is dropped. Either way, views returned by earlier takeFrame() calls no longer hold.
    if (inputBegin_ >= input_.size()) {
        input_ = std::move(arrived);
    } else {
        input_.remove(0, inputBegin_);
        input_.append(arrived);
    }
    inputBegin_ = 0;
    received();
}

void Conversation::onStopEvent() {
    if (!finished_) stop();
}

FileConversation::~FileConversation() { closeProgress(); }

void FileConversation::openProgress(bool download, int files) {
    if (!window_) {
        window_ = new CopyPro(transferWindow());
        // The close button only sets the cancel flag; the queued checkCancel() then stops the
        // transfer, and wrapUp() closes the window.
        connect(window_, &CopyPro::closeRequested, this, [] { CancelTransfer(); });
    }
    window_->showFor(download, files);
    meter_.start();
}

void FileConversation::countMoved(qint64 bytes, int file) {
    // window_ is a QPointer and becomes null once the window is deleted, so counting goes on
    // without any display.
    if (meter_.add(bytes) && window_) window_->showProgress(file, meter_.megabytesPerSecond());
}

// Deleting null does nothing, and the QPointer is null after a deletion, so repeated calls are
// harmless.
void FileConversation::closeProgress() { delete window_.data(); }

}  // namespace disk
