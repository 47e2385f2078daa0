// What the client reads once at start-up and then only looks at: where its program folder
// and the engine are, the title of its message boxes and where the café's game list is.
// The program's start (Disk.dll's main, the cli's main) owns the one value and hands it,
// by const reference or by value, to the windows, channels and the session.
//
// GuestFolder is the logged-in guest and the folder of the disk shown; the session owns
// it and its command channel reads it for the requests that name them.
#pragma once

#include <QString>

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
};

}  // namespace ravizo::client
