// One transfer conversation on one accepted connection, as a state machine: the socket's
// arrivals, its close and a deadline timer drive it, and it ends exactly once.
//
// Wire rules, the same as the engine's (common/frames.h): a frame is a 4-byte
// little-endian length and the payload; an acknowledgement is any 6 bytes (their content
// is not looked at); frame lengths are capped before anything is kept; every message goes
// to the socket in one write, on a connection with TCP_NODELAY. A wait for the peer lasts
// at most a given time from its start, not from the last byte received.
//
// Internal to disk_session. UI thread only; the session runs at most one at a time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>

#include "client/session/sessionevents.h"
#include "client/session/transferamount.h"

namespace ravizo::client {

class ClientSession;
class EventSocket;

class Conversation : public QObject {
    Q_OBJECT

public:
    ~Conversation() override;
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    TransferKind kind() const { return kind_; }
    // What the outcome is about (the local file a download could not write), or "".
    const QString& detail() const { return detail_; }

    // Takes over the connection `listener` offers with `requestId` (inside its
    // connectionRequest()) and starts the conversation; false, with nothing started, when
    // it is not on offer. The object then lives until the conversation ends
    // and deletes itself; the session hears of the end once.
    bool start(EventSocket& listener, qintptr requestId);
    // The same for a connection already accepted (connected, or closed by the peer with
    // bytes still to take): the conversation takes it over, bytes received included.
    void start(EventSocket* connection);

    // Ends a file transfer when the session's cancel is asked for; true when it ended.
    bool checkCancel();
    // Ends the conversation at once, as cancelled (the session closes).
    void abandon() { finish(TransferOutcome::cancelled); }

protected:
    Conversation(ClientSession& session, TransferKind kind);

    ClientSession& session() const { return session_; }

    // The conversation's steps. begin() runs once the connection is accepted; received()
    // whenever bytes arrived; stop() when the connection closed or failed, when a wait set
    // by expectWithin() ran out, or on a cancel; by default the conversation broke off.
    virtual void begin() = 0;
    virtual void received() = 0;
    virtual void stop() { breakOff(); }
    // What arrived whole so far, for the guest when the conversation breaks off.
    virtual TransferAmount arrived() const { return {}; }
    // After the socket is closed: the conversation's own end steps.
    virtual void wrapUp(TransferOutcome outcome) { (void)outcome; }
    // After wrapUp(): the outcome the session hears of, when the conversation knows better
    // than the one asked for (a transfer that had completed as a cancel arrived).
    virtual TransferOutcome settled(TransferOutcome asked) const { return asked; }

    bool finished() const { return finished_; }
    // Whether the peer closed the connection, as against a failure or a wait that ran out.
    bool closedByPeer() const { return closedByPeer_; }
    void setDetail(QString detail) { detail_ = std::move(detail); }

    // Restarts the deadline: stop() unless another expectWithin() comes first.
    void expectWithin(int milliseconds);

    // Hands `bytes` to the connection in one write; false when it is gone, or when the write
    // found it closed and the conversation has ended (finished()) meanwhile.
    bool send(QByteArrayView bytes);

    enum class FrameStatus { partial, whole, broken };
    // The next frame in the received bytes, consumed: whole (its payload in `payload`,
    // valid until the next arrival), partial (wait for more), or broken (a declared length
    // above `maxPayload`, or an empty frame, which no conforming peer sends).
    FrameStatus takeFrame(qsizetype maxPayload, QByteArrayView* payload);
    // Consumes one acknowledgement when all of its 6 bytes are there and the socket is no
    // more than two data frames behind; received() runs again once it has caught up.
    bool takeAck();
    // Every byte received and not yet taken.
    QByteArray takeAll();

    // Takes the connection away from the socket: a non-blocking descriptor of the caller's
    // own, or -1; `received` gets the bytes that arrived on it and were not taken yet.
    int releaseConnection(QByteArray* received);

    // Ends the conversation: the socket closes (queued bytes still leave), then wrapUp().
    void finish(TransferOutcome outcome);
    void finish(bool completed) {
        finish(completed ? TransferOutcome::completed : TransferOutcome::failed);
    }
    // Ends it as broken off, the detail telling what arrived().
    void breakOff();

private:
    void run();
    void onArrival();
    void onStopEvent();
    void onPeerClosed();
    void onWritten();

    ClientSession& session_;
    const TransferKind kind_;
    EventSocket* socket_;
    QTimer deadline_;
    QByteArray input_;
    qsizetype inputBegin_ = 0;  // first byte not yet taken
    bool finished_ = false;
    bool closedByPeer_ = false;
    bool ackHeld_ = false;  // an acknowledgement waits for the socket to catch up
    QString detail_;
};

// Bytes moved since a start, and when the display is due: only after more than 1,048,576
// bytes since it was last shown, never per chunk.
class ProgressMeter {
public:
    static constexpr qint64 kDisplayStep = 1048576;

    void start();
    // Adds `bytes` moved; true when the display is due (it then counts as shown).
    bool add(qint64 bytes);
    qint64 total() const { return total_; }
    // The average since start() in MiB per second; 0 before a millisecond has passed.
    double megabytesPerSecond() const;

private:
    QElapsedTimer clock_;
    qint64 total_ = 0;
    qint64 shownAt_ = 0;
};

// A file upload or download: its progress goes to the session's events and it can be
// cancelled.
class FileConversation : public Conversation {
    Q_OBJECT

public:
    ~FileConversation() override;

protected:
    using Conversation::Conversation;

    // Opens the progress display for `files` files and starts the clock of the speed.
    void openProgress(bool download, int files);
    // Counts bytes moved for file `file` (1-based); the display follows when due.
    void countMoved(qint64 bytes, int file);
    void closeProgress();

private:
    bool progressOpen_ = false;
    ProgressMeter meter_;
};

// The 4-byte little-endian length of `payload` followed by the payload: one frame.
QByteArray makeFrame(QByteArrayView payload);

// The four conversations for a pending transfer, not yet started.
// `listSent`: the list frame went out before the conversation took the connection.
std::unique_ptr<Conversation> makeFileUpload(ClientSession& session, QString base,
                                             QStringList files, bool listSent = false);
// The list frame of an upload; empty when it cannot be packed.
QByteArray uploadListFrame(const QString& base, const QStringList& files);
// Only list names that are one of `selected` or lie below one are written; a selected item
// the list leaves out is told, unless `folders` names it.
std::unique_ptr<Conversation> makeFileDownload(ClientSession& session, QString target,
                                               QStringList selected, QStringList folders = {});
std::unique_ptr<Conversation> makeSaveUpload(ClientSession& session, QString archive);
std::unique_ptr<Conversation> makeSaveDownload(ClientSession& session, QString archive);

}  // namespace ravizo::client
