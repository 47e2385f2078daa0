// One transfer conversation on one accepted connection, as a state machine: the socket's
// arrivals, its close and a deadline timer drive it, and it ends exactly once.
//
// Wire rules, the same as the engine's (common/frames.h): a frame is a 4-byte
// little-endian length and the payload; an acknowledgement is any 6 bytes (their content
// is not looked at); frame lengths are capped before anything is kept; every message goes
// to the socket in one write, on a connection with TCP_NODELAY. A wait for the peer lasts
// at most a given time from its start, not from the last byte received.
//
// Internal to disk_transfer. UI thread only; at most one conversation runs at a time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>

#include "client/transfer/copypro.h"
#include "client/transfer/transfer.h"

namespace ravizo::client {
class EventSocket;
}

namespace disk {

class Conversation : public QObject {
    Q_OBJECT

public:
    ~Conversation() override;
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    TransferKind kind() const { return kind_; }

    // Takes over the connection on offer with `requestId` (inside the listener's connection
    // event) and starts the conversation; false, with nothing started, when it is not on
    // offer. The object then lives until the conversation ends and deletes itself.
    bool start(qintptr requestId);

    // The running conversation, or nullptr.
    static Conversation* current();

    // Ends a file transfer when CancelTransfer is set, clearing it; true when it ended.
    bool checkCancel();

protected:
    explicit Conversation(TransferKind kind);

    // The conversation's steps. begin() runs once the connection is accepted; received()
    // whenever bytes arrived; stop() when the connection closed or failed, when a wait set
    // by expectWithin() ran out, or on a cancel; by default it ends as a failure.
    virtual void begin() = 0;
    virtual void received() = 0;
    virtual void stop() { finish(false); }
    // After the socket is closed: the conversation's own end steps.
    virtual void wrapUp(bool completed) = 0;

    bool finished() const { return finished_; }

    // Restarts the deadline: stop() unless another expectWithin() comes first.
    void expectWithin(int milliseconds);

    // Hands `bytes` to the connection in one write; false when it is gone.
    bool send(QByteArrayView bytes);

    enum class FrameStatus { partial, whole, broken };
    // The next frame in the received bytes, consumed: whole (its payload in `payload`,
    // valid until the next arrival), partial (wait for more), or broken (a declared length
    // above `maxPayload`, or an empty frame, which no conforming peer sends).
    FrameStatus takeFrame(qsizetype maxPayload, QByteArrayView* payload);
    // Consumes one acknowledgement when all of its 6 bytes are there.
    bool takeAck();
    // Every byte received and not yet taken.
    QByteArray takeAll();

    // Ends the conversation: the socket closes (queued bytes still leave), then wrapUp().
    void finish(bool completed);

private:
    void onArrival();
    void onStopEvent();

    const TransferKind kind_;
    ravizo::client::EventSocket* socket_;
    QTimer deadline_;
    QByteArray input_;
    qsizetype inputBegin_ = 0;  // first byte not yet taken
    bool finished_ = false;
};

// A file upload or download: shows the progress window while it runs and can be cancelled.
class FileConversation : public Conversation {
    Q_OBJECT

public:
    ~FileConversation() override;

protected:
    using Conversation::Conversation;

    // Shows the progress window over the transfer window for `files` files and starts the
    // clock of the speed.
    void openProgress(bool download, int files);
    // Counts bytes moved for file `file` (1-based); the display follows when due.
    void countMoved(qint64 bytes, int file);
    // Unloads the progress window, which enables the transfer window again.
    void closeProgress();

private:
    QPointer<CopyPro> window_;
    ProgressMeter meter_;
};

// The 4-byte little-endian length of `payload` followed by the payload: one frame.
QByteArray MakeFrame(QByteArrayView payload);

// Starts `conversation` on the connection offered with `requestId`: the running
// conversation, or nullptr (the object deleted) when the connection was not on offer.
Conversation* startConversation(std::unique_ptr<Conversation> conversation, qintptr requestId);

// The four conversations. Each returns the running conversation, or nullptr when it did
// not accept the connection (its pending state no longer asks for it).
Conversation* SendUploadFiles(qintptr requestId);
Conversation* ReceiveDownloadFiles(qintptr requestId);
Conversation* SendSaveArchive(qintptr requestId);
Conversation* ReceiveSaveArchive(qintptr requestId);

// The host set by SetTransferHost (either may be null).
QWidget* transferWindow();
ravizo::client::EventSocket* transferCommandSocket();

// The restore hook of SetRestoreSaveHandler; does nothing when none is set.
void runRestoreSave(int gameId);

}  // namespace disk
