/*
 * Runs one transfer conversation on a single connection, wiring the socket's arrivals, close,
 * errors and write progress into the virtual begin(), received() and stop() steps that subclasses
 * supply. Received bytes build up in input_ and are consumed from inputBegin_ by takeFrame(),
 * takeAck() and takeAll(), which are called from received(). finish() ends it once: the deadline
 * stops, signals are cut, the socket closes, wrapUp() runs, the session hears the settled outcome
 * and the object is deleted later. takeAck() holds an acknowledgement while the socket's backlog
 * exceeds kMaxQueued, and onWritten() reruns received() once the backlog drains. ProgressMeter and
 * FileConversation pass throttled byte counts to the session's progress events.
 */
#include "client/session/conversation.h"

#include <QtEndian>
#include <string_view>

#include "client/net/eventsocket.h"
#include "client/session/clientsession.h"
#include "common/frames.h"

namespace ravizo::client {

namespace {

// Size of the little-endian length prefix that opens every frame.
constexpr qsizetype kHeader = 4;
// A peer that answers far ahead (all its answers in one burst) must not make the sender
// queue a frame per answer in memory: past this, answers wait for the socket.
constexpr qint64 kMaxQueued = 2 * (kHeader + static_cast<qint64>(ravizo::frames::kMaxDataPayload));

}  // namespace

QByteArray makeFrame(QByteArrayView payload) {
    const std::string frame =
        ravizo::frames::makeFrame(std::string_view(payload.data(), payload.size()));
    return QByteArray(frame.data(), static_cast<qsizetype>(frame.size()));
}

Conversation::Conversation(ClientSession& session, TransferKind kind)
    : QObject(&session), session_(session), kind_(kind), socket_(new EventSocket(this)) {
    // Single-shot, so each expectWithin() arms exactly one stop() unless it is restarted.
    deadline_.setSingleShot(true);
    // A coarse timer may fire up to 5 % early.
    deadline_.setTimerType(Qt::PreciseTimer);
    // Expiry goes through onStopEvent(), so stop() is skipped once finished.
    connect(&deadline_, &QTimer::timeout, this, &Conversation::onStopEvent);
}

Conversation::~Conversation() = default;

bool Conversation::start(EventSocket& listener, qintptr requestId) {
    socket_->setProtocol(EventSocket::Tcp);
    // On failure nothing is connected and begin() never runs.
    if (!socket_->accept(listener, requestId).ok()) return false;
    run();
    return true;
}

void Conversation::start(EventSocket* connection) {
    // The socket built in the constructor is dropped; the handed-over one becomes a child and dies
    // with this object.
    delete socket_;
    socket_ = connection;
    socket_->setParent(this);
    // Read before begin() runs, so it reflects the connection as it was handed over.
    const bool peerGone = socket_->state() != EventSocket::Connected;
    run();
    // What came before the conversation took the connection, and the close it missed.
    if (!finished_ && socket_->dataCount() > 0) onArrival();
    if (!finished_ && peerGone) onStopEvent();
}

void Conversation::run() {
    connect(socket_, &EventSocket::dataArrival, this, &Conversation::onArrival);
    connect(socket_, &EventSocket::peerClosed, this, &Conversation::onStopEvent);
    connect(socket_, &EventSocket::errorOccurred, this, &Conversation::onStopEvent);
    connect(socket_, &EventSocket::sendProgress, this, &Conversation::onWritten);
    begin();
}

bool Conversation::checkCancel() {
    if (finished_ || !session_.cancelRequested()) return false;
    // Other kinds ignore a cancel request and return false.
    if (kind_ != TransferKind::fileUpload && kind_ != TransferKind::fileDownload) return false;
    finish(TransferOutcome::cancelled);
    return true;
}

void Conversation::expectWithin(int milliseconds) { deadline_.start(milliseconds); }

bool Conversation::send(QByteArrayView bytes) {
    if (socket_->state() != EventSocket::Connected) return false;
    // A copy: the socket may keep what it could not hand the system yet, and the caller's
    // chunk buffer is overwritten by the next frame, which an early answer lets come first.
    // The write may meet the peer's close and end the conversation on the spot: the caller
    // must then touch nothing its end released.
    return socket_->sendData(bytes.toByteArray()).ok() && !finished_;
}

Conversation::FrameStatus Conversation::takeFrame(qsizetype maxPayload,
                                                  QByteArrayView* payload) {
    const qsizetype available = input_.size() - inputBegin_;
    if (available < kHeader) return FrameStatus::partial;
    const char* frame = input_.constData() + inputBegin_;
    const quint32 length = qFromLittleEndian<quint32>(frame);
    // A declared length above the cap is rejected before its payload arrives: with maxPayload 100,
    // a header of 101 is broken at once.
    if (length == 0 || length > static_cast<quint64>(maxPayload)) return FrameStatus::broken;
    // A length of 100 with 50 bytes after the header gives partial and consumes nothing.
    if (available < kHeader + static_cast<qsizetype>(length)) return FrameStatus::partial;
    *payload = QByteArrayView(frame + kHeader, static_cast<qsizetype>(length));
    // The payload view points into input_, so the next onArrival() invalidates it.
    inputBegin_ += kHeader + static_cast<qsizetype>(length);
    return FrameStatus::whole;
}

bool Conversation::takeAck() {
    const qsizetype size = static_cast<qsizetype>(ravizo::frames::kAck.size());
    if (input_.size() - inputBegin_ < size) return false;
    // The acknowledgement stays unconsumed, and ackHeld_ makes onWritten() retry received().
    if (socket_->bytesToWrite() > kMaxQueued) {
        ackHeld_ = true;
        return false;
    }
    ackHeld_ = false;
    inputBegin_ += size;
    return true;
}

QByteArray Conversation::takeAll() {
    QByteArray rest = input_.mid(inputBegin_);
    inputBegin_ = input_.size();
    return rest;
}

int Conversation::releaseConnection(QByteArray* received) {
    // Afterwards no arrival or close from this socket reaches this object.
    socket_->disconnect(this);
    *received = input_.mid(inputBegin_);
    input_.clear();
    inputBegin_ = 0;
    QByteArray buffered;
    // The socket's own buffered bytes go after the untaken ones, so arrival order is kept.
    const int fd = socket_->releaseConnection(&buffered);
    received->append(buffered);
    return fd;
}

void Conversation::finish(TransferOutcome outcome) {
    // Stop events, cancel, abandon and the subclass may all end it; only the first counts.
    if (finished_) return;
    finished_ = true;
    deadline_.stop();
    // Cut before close() so the close cannot re-enter onStopEvent().
    socket_->disconnect(this);
    socket_->close();
    wrapUp(outcome);
    // Asked after wrapUp(), so settled() sees the state wrapUp() left.
    session_.conversationEnded(this, settled(outcome));
    // Deferred, since finish() usually runs inside one of this object's own slots.
    deleteLater();
}

void Conversation::breakOff() {
    if (finished_) return;
    setDetail(amountDetail(arrived()));
    finish(TransferOutcome::brokenOff);
}

void Conversation::onArrival() {
    QByteArray arrived = socket_->getData();
    // When everything was taken, the new bytes replace the buffer; otherwise, with 6 of 10 taken,
    // 6 are removed and the new bytes follow the remaining 4.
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

void Conversation::onWritten() {
    // Resumes only a held acknowledgement, and only once the backlog is at or below kMaxQueued.
    if (finished_ || !ackHeld_ || socket_->bytesToWrite() > kMaxQueued) return;
    ackHeld_ = false;
    received();
}

void ProgressMeter::start() {
    clock_.start();
    total_ = 0;
    shownAt_ = 0;
}

bool ProgressMeter::add(qint64 bytes) {
    total_ += bytes;
    // Exactly 1,048,576 bytes since the last display is not yet due; one more byte is.
    if (total_ - shownAt_ <= kDisplayStep) return false;
    shownAt_ = total_;
    return true;
}

double ProgressMeter::megabytesPerSecond() const {
    // Before start() the clock is invalid, so the speed is 0.
    const qint64 ms = clock_.isValid() ? clock_.elapsed() : 0;
    if (ms <= 0) return 0;
    // 2,097,152 bytes over 1000 ms gives 2.0.
    return static_cast<double>(total_) / (static_cast<double>(ms) / 1000.0) / 1024.0 / 1024.0;
}

// Makes sure an open progress display is closed when the object goes.
FileConversation::~FileConversation() { closeProgress(); }

void FileConversation::openProgress(bool download, int files) {
    progressOpen_ = true;
    session().events().progressOpened(download, files);
    meter_.start();
}

void FileConversation::countMoved(qint64 bytes, int file) {
    // Bytes are counted even when no display is open, but only an open one hears of them.
    if (meter_.add(bytes) && progressOpen_)
        session().events().progressMoved(file, meter_.megabytesPerSecond());
}

void FileConversation::closeProgress() {
    if (!progressOpen_) return;
    progressOpen_ = false;
    session().events().progressClosed();
}

}  // namespace ravizo::client
