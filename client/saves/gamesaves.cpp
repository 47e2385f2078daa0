#include "client/saves/gamesaves.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>
#include <QTimer>
#include <algorithm>

#include "client/language/mlanguage.h"
#include "client/net/clientstate.h"
#include "client/net/waittip.h"
#include "client/saves/savefiles.h"
#include "client/saves/savefolder.h"
#include "client/util/api.h"
#include "client/util/paths.h"
#include "client/util/zip_archive.h"

namespace disk {

namespace {

using ravizo::client::clientState;
using ravizo::client::closeWaitTip;
using ravizo::client::openWaitTip;

QString messageText(const char* key) {
    return clientLanguage().GetLang(QStringLiteral("Message"), QLatin1String(key));
}

void show(const SaveHost& host, const char* key, const QString& suffix = {}) {
    if (host.showMessage) host.showMessage(messageText(key) + suffix, clientState().messageTitle);
}

void deleteArchive(const QString& programFolder) {
    QFile::remove(toNativePath(SaveArchivePath(programFolder)));
}

// "upsave|" or "downsave|" with the client's address, its user and `game`.
QString saveCommand(const char* word, const QString& game) {
    const auto& state = clientState();
    return QLatin1String(word) + u'|' + state.localAddress + u'|' + state.currentUser + u'|' +
           game;
}

// Where the folder part of a save path ends: after its last separator.
qsizetype folderPartEnd(const QString& savePath) {
    return std::max(savePath.lastIndexOf(u'\\'), savePath.lastIndexOf(u'/')) + 1;
}

bool packing = false;
int saveRequests = 0;  // counts the requests sent, so a time-out knows whether it is stale

// Gives the request up when the engine has not connected for it in time.
void expectEngine(const SaveHost& host, SaveTransferMode mode) {
    if (!host.saveTransferPending) return;
    const int request = ++saveRequests;
    QTimer::singleShot(host.engineConnectTimeoutMs, QCoreApplication::instance(),
                       [host, mode, request] {
        if (request != saveRequests || !host.saveTransferPending()) return;
        host.setSaveTransferMode(NoSaveTransfer);
        closeWaitTip();
        if (mode == SendSaveArchiveMode) {
            deleteArchive(clientState().programFolder);
            show(host, "1002", QStringLiteral("2"));
        } else {
            show(host, "1006");
        }
    });
}

}  // namespace

void ShowMessageBox(const QString& text, const QString& title) { ShowMessage(text, title); }

bool SaveArchiveExists(const QString& programFolder) {
    return QFile::exists(toNativePath(SaveArchivePath(programFolder)));
}

void BackupSave(qint64 game, const SaveHost& host) {
    // Listing and packing let events run, and with them a second hand-over request.
    if (packing) return;
    packing = true;
    const auto done = qScopeGuard([] { packing = false; });

    const SaveLookup lookup = ClientSaveLookup();
    openWaitTip(messageText("1009"));
    const std::optional<SaveSetting> setting = ReadSaveSetting(lookup.programFolder, game);
    if (!setting) {
        closeWaitTip();
        show(host, "1003");
        return;
    }
    const qsizetype cut = folderPartEnd(setting->savePath);
    const QString pattern = setting->savePath.mid(cut);
    const SaveFolder place =
        LocateSaveFolder(lookup, *setting, setting->savePath.left(cut), game);
    if (place.status == SaveFolder::NoSuchGame || place.status == SaveFolder::Unreadable) {
        deleteArchive(lookup.programFolder);
        closeWaitTip();
        return;
    }
    const QStringList files =
        place.status == SaveFolder::Found ? ListSaveFiles(place.folder, pattern) : QStringList();
    if (files.isEmpty()) {
        closeWaitTip();
        show(host, "1003");
        return;
    }

    QCoreApplication::processEvents();
    if (!ZipFiles(place.folder, files, SaveArchivePath(lookup.programFolder))) {
        closeWaitTip();
        deleteArchive(lookup.programFolder);
        show(host, "1002");
        return;
    }
    host.setSaveTransferMode(SendSaveArchiveMode);
    if (!host.sendCommand(saveCommand("upsave", QString::number(game) + QStringLiteral(".zip")))) {
        // Nothing will connect for this archive: the listener must not wait to send it.
        host.setSaveTransferMode(NoSaveTransfer);
        deleteArchive(lookup.programFolder);
        closeWaitTip();
        return;
    }
    expectEngine(host, SendSaveArchiveMode);
}

void RequestRestore(qint64 game, const SaveHost& host) {
    if (packing) return;  // a backup owns the archive and the transfer state
    host.setSaveTransferMode(ReceiveSaveArchiveMode);
    const bool sent = host.sendCommand(saveCommand("downsave", QString::number(game)));
    openWaitTip(messageText("1008"));
    if (sent) {
        expectEngine(host, ReceiveSaveArchiveMode);
        return;
    }
    host.setSaveTransferMode(NoSaveTransfer);
    closeWaitTip();
}

void RestoreSave(qint64 game, const SaveHost& host) {
    const SaveLookup lookup = ClientSaveLookup();
    const auto cleanUp = qScopeGuard([&lookup] {
        deleteArchive(lookup.programFolder);
        closeWaitTip();
    });
    const std::optional<SaveSetting> setting = ReadSaveSetting(lookup.programFolder, game);
    if (!setting) {
        closeWaitTip();
        show(host, "1003");
        return;
    }
    const qsizetype star = setting->savePath.indexOf(u'*');
    if (star < 0) return;
    // The folder the backup packed from: a pattern such as "slot*.sav" is not a folder.
    const QString beforeStar = setting->savePath.left(star);
    const SaveFolder place =
        LocateSaveFolder(lookup, *setting, beforeStar.left(folderPartEnd(beforeStar)), game);
    if (place.status == SaveFolder::NoSuchGame || place.status == SaveFolder::Unreadable) return;

    const bool restored = place.status == SaveFolder::Found &&
                          UnzipTo(place.folder, SaveArchivePath(lookup.programFolder));
    closeWaitTip();
    if (restored)
        show(host, "1004");
    else
        show(host, "1005", QStringLiteral("1"));
}

}  // namespace disk
