/*
 * Drives game-save backups and restores. backupSave packs the matching save files into the
 * temporary archive and asks for an upload. requestRestore asks for a download, and
 * saveTransferEnded finishes either one, unpacking through restoreSave when a restore completed.
 * These routines reach the session only through the SaveHost callbacks. GameSaves builds that host
 * from a ClientSession and sends direct calls and local hand-overs through submit. Requests queue
 * while a transfer is pending or running or a backup packs, and are drained one at a time after
 * each transfer ends. The packing flag is shared by every copy of a host.
 */
#include "client/saves/gamesaves.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>

#include "client/language/mlanguage.h"
#include "client/net/eventsocket.h"
#include "client/saves/localrequest.h"
#include "client/saves/savefolder.h"
#include "client/session/clientsession.h"
#include "client/util/api.h"
#include "client/util/folderwalk.h"
#include "client/util/paths.h"
#include "client/util/zip_archive.h"

namespace ravizo::client {

namespace {

// Key such as "1003" becomes its text from the "Message" section of the client language.
QString messageText(const char* key) {
    return clientLanguage().getLang(QStringLiteral("Message"), QLatin1String(key));
}

// The tip and message helpers do nothing when the host lacks the callback, so a host without a UI
// still runs every routine.
void openTip(const SaveHost& host, const char* key) {
    if (host.waitTip) host.waitTip(messageText(key));
}

void closeTip(const SaveHost& host) {
    if (host.waitTip) host.waitTip(QString());
}

// The suffix is appended to the looked-up text, giving for example the "1002" text followed by
// "2".
void show(const SaveHost& host, const char* key, const QString& suffix = {}) {
    if (host.showMessage) host.showMessage(messageText(key) + suffix);
}

// Called on many exit paths, including ones where no archive was written; the result of the
// removal is not checked.
void deleteArchive(const QString& programFolder) {
    QFile::remove(toNativePath(saveArchivePath(programFolder)));
}

// Where the folder part of a save path ends: after its last separator.
qsizetype folderPartEnd(const QString& savePath) {
    // For "Saves\slot*.sav" the last "\" is at 5, so 6 is returned: folder "Saves\", pattern
    // "slot*.sav". With no separator both searches give -1 and the result is 0, so the whole path
    // is the pattern.
    return std::max(savePath.lastIndexOf(u'\\'), savePath.lastIndexOf(u'/')) + 1;
}

}  // namespace

void backupSave(qint64 game, const SaveHost& host) {
    // Listing and packing let events run, and with them a second hand-over request.
    bool& packing = *host.packing;
    if (packing) return;
    packing = true;
    // The guard clears the flag on every return below, early ones included.
    const auto done = qScopeGuard([&packing] { packing = false; });

    const SaveLookup& lookup = host.lookup;
    openTip(host, "1009");
    const std::optional<SaveSetting> setting = readSaveSetting(lookup.programFolder, game);
    if (!setting) {
        closeTip(host);
        show(host, "1003");
        return;
    }
    const qsizetype cut = folderPartEnd(setting->savePath);
    const QString pattern = setting->savePath.mid(cut);
    const SaveFolder place = locateSaveFolder(lookup, *setting, setting->savePath.left(cut), game);
    // A database problem ends the backup without a message, yet still removes any archive already
    // in the program folder.
    if (place.status == SaveFolder::NoSuchGame || place.status == SaveFolder::Unreadable) {
        deleteArchive(lookup.programFolder);
        closeTip(host);
        return;
    }
    // A save folder not on this PC gives an empty list and so the same "1003" as a folder without
    // matching files.
    const QStringList files =
        place.status == SaveFolder::Found ? filesBelow(place.folder, pattern) : QStringList();
    if (files.isEmpty()) {
        closeTip(host);
        show(host, "1003");
        return;
    }

    // Events run here while the flag set above is still true, so a hand-over arriving now is
    // dropped rather than starting a second backup.
    QCoreApplication::processEvents();
    if (!zipFiles(place.folder, files, saveArchivePath(lookup.programFolder))) {
        closeTip(host);
        deleteArchive(lookup.programFolder);
        show(host, "1002");
        return;
    }
    // On success both the archive and the wait tip stay; saveTransferEnded removes and closes them
    // when the transfer ends.
    if (!host.requestTransfer || !host.requestTransfer(TransferKind::saveBackup, game)) {
        // Another transfer is pending or the request did not leave: nothing will connect.
        deleteArchive(lookup.programFolder);
        closeTip(host);
        show(host, "1002", QStringLiteral("2"));
    }
}

void requestRestore(qint64 game, const SaveHost& host) {
    if (*host.packing) return;  // a backup owns the archive and the transfer state
    openTip(host, "1008");
    if (!host.requestTransfer || !host.requestTransfer(TransferKind::saveRestore, game)) {
        closeTip(host);
        show(host, "1006");
    }
}

void saveTransferEnded(TransferKind kind, TransferOutcome outcome, const QString& detail,
                       const SaveHost& host) {
    const QString& programFolder = host.lookup.programFolder;
    const bool completed = outcome == TransferOutcome::completed;
    // Any other kind of transfer is left alone: no archive removed, no tip closed.
    if (kind == TransferKind::saveBackup) {
        deleteArchive(programFolder);
        closeTip(host);
        if (completed)
            show(host, "1007");
        else
            show(host, "1002", QStringLiteral("2"));
    } else if (kind == TransferKind::saveRestore) {
        if (completed) {
            // The game comes from the engine's `detail`, not from the request; text that is no
            // number gives 0. restoreSave then removes the archive and closes the tip itself.
            restoreSave(detail.toLongLong(), host);
            return;
        }
        deleteArchive(programFolder);
        closeTip(host);
        // writeFailed means the archive could not be stored here, so the restore-failed text is
        // shown instead of the not-received one.
        if (outcome == TransferOutcome::writeFailed)
            show(host, "1005", QStringLiteral("1"));
        else
            show(host, "1006");
    }
}

void restoreSave(qint64 game, const SaveHost& host) {
    const SaveLookup& lookup = host.lookup;
    // The guard removes the archive and closes the tip on every exit, the silent returns below
    // included; where the tip was already closed it is only cleared again.
    const auto cleanUp = qScopeGuard([&lookup, &host] {
        deleteArchive(lookup.programFolder);
        closeTip(host);
    });
    const std::optional<SaveSetting> setting = readSaveSetting(lookup.programFolder, game);
    if (!setting) {
        closeTip(host);
        show(host, "1003");
        return;
    }
    const qsizetype star = setting->savePath.indexOf(u'*');
    // Without "*" there is no pattern to cut off, and the routine ends silently; the guard still
    // cleans up.
    if (star < 0) return;
    // The folder the backup packed from: a pattern such as "slot*.sav" is not a folder.
    const QString beforeStar = setting->savePath.left(star);
    const SaveFolder place =
        locateSaveFolder(lookup, *setting, beforeStar.left(folderPartEnd(beforeStar)), game);
    if (place.status == SaveFolder::NoSuchGame || place.status == SaveFolder::Unreadable) return;

    // A save folder not on this PC short-circuits to false, so it reports "1005" "1" like an
    // unreadable archive.
    const bool restored = place.status == SaveFolder::Found &&
                          unzipTo(place.folder, saveArchivePath(lookup.programFolder));
    closeTip(host);
    if (restored)
        show(host, "1004");
    else
        show(host, "1005", QStringLiteral("1"));
}

// Parented to the session, so it is deleted with it; the lambdas below keep the raw session
// pointer, which lives at least as long as this object.
GameSaves::GameSaves(ClientSession& session) : QObject(&session), session_(session) {
    ClientSession* owner = &session;
    // Any kind other than saveBackup is sent as a restore request.
    host_.requestTransfer = [owner](TransferKind kind, qint64 game) {
        return kind == TransferKind::saveBackup ? owner->requestSaveBackup(game)
                                                : owner->requestSaveRestore(game);
    };
    // The lookup is built once here from the settings the session has now.
    host_.lookup = clientSaveLookup(session.settings());
    host_.showMessage = [owner](const QString& text) {
        owner->events().notify(text);
    };
    host_.waitTip = [owner](const QString& text) { owner->events().waitTip(text); };
    connect(&session, &ClientSession::transferFinished, this,
            [this](TransferKind kind, TransferOutcome outcome, const QString& detail) {
                saveTransferEnded(kind, outcome, detail, host_);
                // After the slots of this end have run, not inside them.
                QTimer::singleShot(0, this, &GameSaves::runWaiting);
            });
    connect(&session, &ClientSession::localConnectionOffered, this,
            &GameSaves::takeLocalConnection);
    // Local hand-overs go through submit, so they queue behind a busy session exactly like
    // backup() and restore().
    connect(&session, &ClientSession::localConnectionTaken, this, [this](EventSocket* connection) {
        acceptLocalRequest(connection, [this](SaveRequest request, qint64 game) {
            submit(request, game);
        });
    });
    // Only the queue is dropped; a transfer that was running still ends through transferFinished.
    connect(&session, &ClientSession::closed, this, [this] { waiting_.clear(); });
}

// Any of the three makes submit queue instead of run: a transfer recorded as pending, one running,
// or a backup packing.
bool GameSaves::busy() const {
    return session_.pending().kind != TransferKind::none || session_.transferRunning() ||
           *host_.packing;
}

void GameSaves::submit(SaveRequest request, qint64 game) {
    // A closed session refuses at once, with the request's own message.
    if (!busy() || !session_.channel()) {
        run(request, game);
        return;
    }
    const Waiting next{request, game};
    // Same kind and game as a waiting request: dropped silently, without a message.
    if (waiting_.contains(next)) return;
    // With kMaxWaiting (4) requests waiting, a fifth distinct one is refused with its own failure
    // text.
    if (waiting_.size() >= kMaxWaiting) {
        if (request == SaveRequest::Backup)
            show(host_, "1002", QStringLiteral("2"));
        else
            show(host_, "1006");
        return;
    }
    waiting_.append(next);
}

void GameSaves::run(SaveRequest request, qint64 game) {
    if (request == SaveRequest::Backup)
        backupSave(game, host_);
    else
        requestRestore(game, host_);
    // One that ended before any transfer (no save files, say) leaves the way free.
    if (!busy() && !waiting_.isEmpty()) QTimer::singleShot(0, this, &GameSaves::runWaiting);
}

void GameSaves::runWaiting() {
    // Checked again because the state may have changed since the call was scheduled; one request
    // runs per call, and run schedules the next if it leaves the way free.
    if (busy() || waiting_.isEmpty() || !session_.channel()) return;
    const Waiting next = waiting_.takeFirst();
    run(next.request, next.game);
}

void GameSaves::takeLocalConnection(EventSocket& listener, qintptr requestId) {
    // Parented to the listener; acceptLocalRequest closes and deletes it later, while a failed
    // accept deletes it here at once.
    auto* connection = new EventSocket(&listener);
    connection->setProtocol(EventSocket::Tcp);
    if (connection->accept(listener, requestId).ok())
        acceptLocalRequest(connection, [this](SaveRequest request, qint64 game) {
            submit(request, game);
        });
    else
        delete connection;
}

}  // namespace ravizo::client
