// Game-save backups and restores in the running, logged-in client.
//
// A backup packs the save files of one game (found through savefolder.h) into the
// temporary archive "SaveTmp.zip" in the program folder and asks the engine for an
// "upsave"; the engine then connects to the transfer listener, which sends the archive. A
// restore asks the engine for a "downsave"; the transfer code receives the archive into the
// same file and hands it back here to be unpacked into the save folder. While the archive
// exists a transfer is under way and a second process drops new requests.
//
// What this module needs from the main window and the transfer code comes in a SaveHost.
// Messages are the language texts of section "Message": "1002" no archive made, "1003" no
// save path or no save file, "1004" restore done, "1005" restore failed, "1006" no archive
// received; the wait tip shows "1009" during a backup and "1008" during a restore. The
// transfer code ends the archive transfers ("1007" backup done). The values of clientState() (program folder, game database, local address,
// user, message title) are read at each call.
//
// UI thread only. The routines let pending events run while they list and pack files.
#pragma once

#include <QString>
#include <functional>

namespace disk {

// SaveTransferMode of the pending-transfer state.
enum SaveTransferMode { NoSaveTransfer = 0, SendSaveArchiveMode = 1, ReceiveSaveArchiveMode = 2 };

// A message box with no owner window, an OK button and no icon.
void ShowMessageBox(const QString& text, const QString& title);

struct SaveHost {
    // Sends one command text to the engine on the main window's socket; true when it went out.
    std::function<bool(const QString& text)> sendCommand;
    // Sets SaveTransferMode of the pending-transfer state.
    std::function<void(SaveTransferMode mode)> setSaveTransferMode;
    // Shows one message; every message of this module goes through it.
    std::function<void(const QString& text, const QString& title)> showMessage = ShowMessageBox;
    // True while the save transfer asked for is still set and the engine has not connected
    // for it. Without it a request waits for the engine however long it takes.
    std::function<bool()> saveTransferPending;
    // How long a backup or restore waits for the engine to connect before it gives up.
    int engineConnectTimeoutMs = 30000;
};

// Whether the temporary archive (SaveArchivePath of client/util/paths.h) exists below
// `programFolder`.
bool SaveArchiveExists(const QString& programFolder);

// Packs the save files of `game` into the temporary archive, sets SaveTransferMode 1 and
// sends "upsave|" address "|" user "|" game ".zip". The wait tip stays open for the
// transfer, whose end the transfer code reports. When the engine has not connected within
// the host's time-out (the datagram was lost, or the engine refused it), the mode goes back
// to 0, the archive is deleted, the tip closes and "1002" "2" is shown, so that a lost
// request does not block every later one. No save path, no save folder on this PC or no matching file: "1003". A file
// that cannot be read: "1002". A game the database does not know, an unreadable database
// or a failed send end it without a message. Nothing happens while an earlier call is
// still packing.
void BackupSave(qint64 game, const SaveHost& host);

// Sets SaveTransferMode 2, sends "downsave|" address "|" user "|" game and opens the wait
// tip. When the send fails the mode goes back to 0 and the tip closes. When the engine has
// not connected within the host's time-out, the mode goes back to 0, the tip closes and
// "1006" is shown.
void RequestRestore(qint64 game, const SaveHost& host);

// Unpacks the temporary archive into the save folder of `game`, then deletes it and closes
// the wait tip: "1004" when the archive could be read (files that cannot be written are
// skipped), "1005" and "1" when it could not or the save folder is not on this PC, "1003"
// when the game has no save path. A save path without "*", a game the database does
// not know or an unreadable database end it without a message and change nothing.
void RestoreSave(qint64 game, const SaveHost& host);

}  // namespace disk
