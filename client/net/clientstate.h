// The values the whole client shares for its run: where the engine is, who is logged in,
// which folder of the disk is shown, where the transfer listener can be reached, the free
// space last reported, the title of every message box and where the game list is. One
// object, owned by this module; only the UI thread reads or writes it.
#pragma once

#include <QString>

namespace ravizo::client {

struct ClientState {
    QString programFolder;    // the client program's folder, without a trailing separator
    QString serverAddress;    // the engine's address; empty when not configured
    QString messageTitle;     // title of every message box
    QString gameDbConnection;  // connection text of the café's game list database
    QString currentUser;      // the logged-in user, upper case
    QString currentPath = QStringLiteral("\\");  // "\" or "\a\b\"
    QString localAddress;     // IPv4 address of the transfer listener
    float freeSpace = 0;      // megabytes free on the user's disk, from the last usage reply
};

// The client's one state object.
ClientState& clientState();

}  // namespace ravizo::client
