// The client's start-up: what every start of Disk.dll runs before its first window.
//
// One process is the interactive client (login window, then main window, running until
// the user exits). Every other start is a short-lived second instance that brings that
// client forward, closes it, or carries one verb to it or to the engine, then ends. The
// start-up decides which this process is, reads the settings below the program folder
// into the caller's ClientSettings and loads clientLanguage().
//
// UI thread, once per process.
#pragma once

#include <QString>
#include <memory>

#include "client/net/clientsettings.h"

namespace ravizo::client {

class InstanceServer;

// Runs the start-up for `commandLine`, reading the rest of `settings` below its
// programFolder. nullptr: this process ends now, without a window
// of its own (a second instance, or the language file could not be read, which has been
// reported). Otherwise this process is the interactive client: the object holds that role
// and serves the other instances until it is destroyed, and the caller shows the login
// window.
std::unique_ptr<InstanceServer> runStartup(const QString& commandLine, ClientSettings& settings);

// Qt's own texts (the pickers, standard buttons) in the client's language: Debian's
// qt6-translations-l10n, qtbase_<locale>.qm from Qt's translations folder, for the
// language file's name ("Chinese" is zh_CN; English needs none). True when a translation
// was installed; an earlier one is removed first. qtLocaleOf: "" for none.
QString qtLocaleOf(const QString& languageName);
bool loadQtTranslations(const QString& languageName);

// Brings the client named by the login record forward. True when its window was hidden
// and is now shown: this process has nothing left to do and ends. False when there is no
// record, its window is gone, or the window was visible already.
bool activateRunningInstance();

// Asks the client named by the login record, if any, to close, and waits until it has.
// This process ends afterwards in every case.
void closeRunningInstance();

}  // namespace ravizo::client
