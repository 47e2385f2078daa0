// Game-save backups and restores in the running, logged-in client.
//
// A backup packs the save files of one game (found through savefolder.h) into the
// temporary archive "SaveTmp.zip" in the program folder and asks the engine for an
// "upsave"; the engine then connects to the transfer listener, which sends the archive. A
// restore asks the engine for a "downsave"; the transfer code receives the archive into the
// same file and hands it back here to be unpacked into the save folder. While the archive
// exists a transfer is under way and a second process drops new requests.
//
// What this module needs from the session comes in a SaveHost; GameSaves builds one from a
// ClientSession and follows the session's save transfers to their end. Messages are the
// language texts of section "Message": "1002" no archive made ("1002" "2" the backup did not
// reach the engine), "1003" no save path or no save file, "1004" restore done, "1005"
// restore failed, "1006" no archive received, "1007" backup done; the wait tip shows "1009"
// during a backup and "1008" during a restore. Where the program folder and the game
// database are comes in the SaveHost.
//
// UI thread only. The routines let pending events run while they list and pack files.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "client/saves/savefolder.h"
#include "client/session/sessionevents.h"

namespace ravizo::client {

class ClientSession;
class EventSocket;

enum class SaveRequest { Backup, Restore };

struct SaveHost {
    // The program folder, the game database and this computer's name.
    SaveLookup lookup;
    // Set while a backup lists and packs (events run meanwhile); shared by the copies of
    // one host, so a second request through any of them is dropped.
    std::shared_ptr<bool> packing = std::make_shared<bool>(false);
    // Records the pending save transfer (saveBackup or saveRestore of `game`) and sends
    // its request to the engine; true when it went out.
    std::function<bool(TransferKind kind, qint64 game)> requestTransfer;
    // Shows one message; every message of this module goes through it.
    std::function<void(const QString& text)> showMessage;
    // Opens the wait tip with a text, closes it with "".
    std::function<void(const QString& text)> waitTip;
};

// Packs the save files of `game` into the temporary archive and asks for the backup
// transfer ("upsave|" address "|" user "|" game ".zip"). The wait tip stays open for the
// transfer; saveTransferEnded() tells how it went. No save path, no save folder on this PC
// or no matching file: "1003". A file that cannot be read: "1002". A game the database
// does not know or an unreadable database end it without a message; a request the
// session did not send (another transfer pending, no channel): "1002" "2". Nothing happens
// while an earlier call is still packing.
void backupSave(qint64 game, const SaveHost& host);

// Asks for the restore transfer ("downsave|" address "|" user "|" game) and opens the wait
// tip; when the request was not sent the tip closes and "1006" is shown.
void requestRestore(qint64 game, const SaveHost& host);

// The end of a save transfer the session reports: a backup deletes the archive and shows
// "1007" or "1002" "2"; a completed restore unpacks the archive (restoreSave of the game the
// engine named in `detail`); a failed one shows "1006" ("1005" "1" when the archive could
// not be written here). The wait tip closes. File transfers are not this module's.
void saveTransferEnded(TransferKind kind, TransferOutcome outcome, const QString& detail,
                       const SaveHost& host);

// Unpacks the temporary archive into the save folder of `game`, then deletes it and closes
// the wait tip: "1004" when the archive could be read (files that cannot be written are
// skipped), "1005" and "1" when it could not or the save folder is not on this PC, "1003"
// when the game has no save path. A save path without "*", a game the database does
// not know or an unreadable database end it without a message and change nothing.
void restoreSave(qint64 game, const SaveHost& host);

// The game saves of a logged-in session: requests go through the session, its save
// transfers end in saveTransferEnded(), its local hand-overs (a second client process)
// start backups and restores, and messages and the wait tip go to its events.
//
// A request that comes while the session has a transfer pending or running, or while a
// backup packs, waits in a queue owned here and runs after that transfer ends (whichever
// way). At most kMaxWaiting wait; a request equal to a waiting one (game and kind) is the
// same request; one more is refused with its failure message ("1002" "2", "1006"). The
// queue is dropped when the session closes.
class GameSaves : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxWaiting = 4;

    explicit GameSaves(ClientSession& session);

    void backup(qint64 game) { submit(SaveRequest::Backup, game); }
    void restore(qint64 game) { submit(SaveRequest::Restore, game); }
    void submit(SaveRequest request, qint64 game);
    const SaveHost& host() const { return host_; }
    qsizetype waiting() const { return waiting_.size(); }

private:
    struct Waiting {
        SaveRequest request;
        qint64 game;
        bool operator==(const Waiting&) const = default;
    };

    bool busy() const;
    void run(SaveRequest request, qint64 game);
    void runWaiting();
    void takeLocalConnection(EventSocket& listener, qintptr requestId);

    ClientSession& session_;
    SaveHost host_;
    QList<Waiting> waiting_;
};

}  // namespace ravizo::client
