// The logged-in client's session: the one object that owns, for the run of the client,
// the command channel to the engine, the transfer listener on TCP 11437, the pending
// transfer (what the client asked the engine for and until when it waits for the engine's
// connection), the transfer conversation in progress, and where the guest hears how
// things went (SessionEvents).
//
// The client never connects for a transfer: it sends "userup|", "userdown|", "upsave|" or
// "downsave|" and records the pending transfer; the engine connects back to the listener
// and the session runs the conversation the pending kind names, on a socket of its own.
// A pending transfer whose connection has not come within connectWithinMs() ends: it is
// cleared, transferFinished(kind, noConnection) is emitted and the guest is told.
//
// The session is the one owner of the guest's login key (client/net/loginkey.h): the
// login hands over the key the engine took up, the command channel carries it in every
// request that names the guest, a second client process's save hand-over goes out under
// it, and close() logs it out (waiting at most 1 s) and forgets it. It is never shown,
// logged or written anywhere.
//
// Windows connect their buttons to the request functions; nothing here creates a window,
// so a QCoreApplication program can drive a session as well. UI thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <utility>

#include "client/net/clientsettings.h"
#include "client/session/sessionevents.h"
#include "common/ports.h"

namespace ravizo::client {

class Conversation;
class EventSocket;
class MainChannel;
struct UploadPlan;

// What the client waits for from the engine.
struct PendingTransfer {
    TransferKind kind = TransferKind::none;
    QString downloadTarget;  // fileDownload: local folder ending in "\"
    QStringList downloadNames;  // fileDownload: the selected items of the folder shown
    QStringList downloadFolders;  // fileDownload: those of them the listing showed as folders
    QString uploadBase;      // fileUpload: local folder ending in "\" cut from the names sent
    QStringList uploadList;  // fileUpload: local files in sending order
    qint64 game = 0;         // saveBackup, saveRestore
    QString archive;         // saveBackup, saveRestore: the archive file, "" for SaveTmp.zip
};

class ClientSession : public QObject {
    Q_OBJECT

public:
    // The engine waits 5 s for each of its steps; three steps and some slack.
    static constexpr int kConnectWithinMs = 15000;

    // The session of `user` (upper case), in the disk's root folder, under `key` (the
    // one the engine took up at the login; empty when it took none).
    ClientSession(ClientSettings settings, const QString& user, SessionEvents& events,
                  QObject* parent = nullptr, LoginKey key = {});
    ~ClientSession() override;

    // Opens the command channel and the transfer listener on `transferPort` and works out
    // the address transfer requests name. False when the listener cannot listen (the port
    // is taken); the session is then closed.
    bool open(quint16 transferPort = ravizo::kTransferPort);
    // Ends a running conversation, drops the pending transfer, logs the login key out
    // (the engine's answer awaited 1 s at most) and forgets it, closes both sockets.
    void close();
    // For a login made after open() (ravizo-cli listens before it logs in).
    void setLoginKey(LoginKey key) { guest_.key = std::move(key); }
    // Whether the engine took the login key up, and with it its answers of the extension.
    bool keyTakenUp() const { return !guest_.key.isEmpty(); }

    // Null before open() and after close().
    MainChannel* channel() const { return channel_; }
    EventSocket* listener() const { return listener_; }
    SessionEvents& events() const { return events_; }
    const ClientSettings& settings() const { return settings_; }

    // The logged-in guest and the folder of the disk requests name ("\" or "\a\b\").
    const QString& user() const { return guest_.user; }
    const QString& currentPath() const { return guest_.path; }
    void setCurrentPath(const QString& path) { guest_.path = path; }
    // The address transfer requests name for the listener; known after open().
    const QString& localAddress() const { return localAddress_; }
    // Megabytes free on the guest's disk, from the last usage reply; uploads are checked
    // against it.
    float freeSpace() const { return freeSpace_; }
    void setFreeSpace(float megabytes) { freeSpace_ = megabytes; }

    const PendingTransfer& pending() const { return pending_; }
    bool transferRunning() const;
    TransferKind runningKind() const;
    int connectWithinMs() const { return connectWithinMs_; }
    void setConnectWithinMs(int ms) { connectWithinMs_ = ms; }

    // Downloads the remote `names` of the current folder into `targetFolder` (client form).
    // False, with nothing sent, for no names or no folder, or while a transfer is pending
    // or running. A name that comes to nothing ends the download as notOnServer, told to
    // the guest, unless `folders` (the names the listing showed as folders) holds it: an
    // empty folder comes to nothing too.
    bool requestDownload(const QStringList& names, const QString& targetFolder,
                         const QStringList& folders = {});
    // Uploads what a picker returned (uploadlist.h) or what was dropped on the list. False
    // when nothing was sent (the guest has been told why, where there is a why).
    bool uploadPicked(const QString& pickedText);
    bool uploadDropped(const QStringList& paths);
    // Checks a plan of the upload list builder (names the list can carry, the free space),
    // then records it as the pending upload and sends "userup|".
    bool requestUpload(const UploadPlan& plan);
    // Records `files` below `base` as the pending upload and sends "userup|" for
    // `remoteFolder`, unchecked.
    bool requestUpload(const QString& base, const QStringList& files, const QString& remoteFolder);
    // Asks for "upsave" of the packed archive (saveArchivePath) or "downsave" of `game`.
    // `archive` (client form) names another archive file than SaveTmp.zip.
    bool requestSaveBackup(qint64 game, const QString& archive = {});
    bool requestSaveRestore(qint64 game, const QString& archive = {});
    // Asks the running file transfer to end after its current chunk; a file transfer still
    // waiting for its connection ends at once.
    void cancelTransfer();
    bool cancelRequested() const { return cancelRequested_; }

    // After a file upload: the listing and the usage, on the command channel.
    void requestListingAndUsage();

    // The listener's connection event; public for the tests' stand-in listeners.
    void takeConnection(EventSocket& listener, qintptr requestId);

    // What the first bytes of a connection from this computer are, while the engine (on
    // this computer too) is awaited for a transfer of `kind`: a hand-over starts with
    // "upsave|" or "downsave|"; the engine's first message is "nextit" (an upload, after
    // the list, or a backup), a list frame whose length is within the cap (a download), or
    // "nofile" or the game id (a restore). Anything else is a stranger's.
    enum class Opener { undecided, handOver, engine, stranger };
    static Opener sortOpener(QByteArrayView first, TransferKind kind);

signals:
    void transferStarted(ravizo::client::TransferKind kind);
    // Once per pending transfer that ended: after its conversation, or when none came.
    // `detail`: the file a download could not write; the game id a restore received; the
    // selected files a download did not find on the server ("*" after each).
    void transferFinished(ravizo::client::TransferKind kind,
                          ravizo::client::TransferOutcome outcome, const QString& detail);
    // A connection from this computer while no transfer is pending: a hand-over from a
    // second client process. Accept it inside the slot; it is closed otherwise.
    void localConnectionOffered(ravizo::client::EventSocket& listener, qintptr requestId);
    // The same, for a connection the session accepted to tell it from the engine's: its
    // request is still in its buffer. The slot takes it over and deletes it; it is closed
    // when nothing is connected.
    void localConnectionTaken(ravizo::client::EventSocket* connection);
    // The session was closed: whatever waited for it is dropped.
    void closed();

private:
    friend class Conversation;

    bool setPending(PendingTransfer pending);
    bool sendCommand(const QString& text);
    // Forgets the pending transfer and stops its deadline.
    void clearPending();
    // Ends the pending transfer whose connection has not come: cleared, the guest told
    // when it was a file transfer that expired, and transferFinished(kind, outcome).
    // Nothing happens when none is pending.
    void endPending(TransferOutcome outcome);
    void conversationEnded(Conversation* conversation, TransferOutcome outcome);
    // The conversation of the pending transfer, not started; null with none pending.
    std::unique_ptr<Conversation> pendingConversation(bool uploadListSent);
    // Clears the pending transfer for `conversation`, now running.
    TransferKind runConversation(Conversation* conversation);
    void sortOpening(EventSocket* connection);
    void dropOpening(EventSocket* connection);

    const ClientSettings settings_;
    GuestFolder guest_;
    QString localAddress_;
    float freeSpace_ = 0;
    SessionEvents& events_;
    MainChannel* channel_ = nullptr;
    EventSocket* listener_ = nullptr;
    PendingTransfer pending_;
    QTimer deadline_;
    int connectWithinMs_ = kConnectWithinMs;
    QPointer<Conversation> conversation_;
    // Connections from this computer whose first bytes are awaited (see sortOpener), with
    // the pending transfer they came for: an engine's connection runs only that one.
    QHash<EventSocket*, quint64> openings_;
    quint64 pendingNumber_ = 0;  // counts the pending transfers set
    bool cancelRequested_ = false;
};

}  // namespace ravizo::client
