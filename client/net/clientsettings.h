// What the client reads once at start-up and then only looks at: where its program folder
// and the engine are, the title of its message boxes and where the café's game list is.
// The program's start (Disk.dll's main, the cli's main) owns the one value and hands it,
// by const reference or by value, to the windows, channels and the session.
//
// GuestFolder is the logged-in guest, the folder of the disk shown and the login key the
// engine took up; the session owns it and its command channel reads it for the requests
// that name them (ravizo-cli's run holds one for its commands without a session).
#pragma once

#include <QString>

#include "client/net/loginkey.h"

namespace ravizo::client {

struct ClientSettings {
    QString programFolder;     // the client program's folder, without a trailing separator
    QString serverAddress;     // the engine's address; empty when not configured
    QString messageTitle;      // title of every message box
    QString gameDbConnection;  // connection text of the café's game list database
};

struct GuestFolder {
    QString user;                          // upper case
    QString path = QStringLiteral("\\");  // "\" or "\a\b\"
    LoginKey key;                          // empty when the engine did not take one up
};

}  // namespace ravizo::client
