// The café's game database: a Jet file ("Data\ZarUdaVuru.mdb") whose table "GameList"
// names each game's install folder ("GamePath") by its numeric "id". Only that one look-up
// is needed. The file is opened read-only for each look-up and closed again, so the café's
// other program may replace it at any time. Any thread; no state.
#pragma once

#include <QString>

namespace ravizo::client {

struct GamePathLookup {
    enum Status { Found, NoSuchGame, Unreadable };
    Status status = Unreadable;
    QString path;  // Found: the install folder; "" when the row holds no path
};

// The "GamePath" of the row of "GameList" whose "id" equals `game`. Rows are compared by
// value, so no query text is ever built from the id. Unreadable when the file, the table
// or one of the two columns cannot be read.
GamePathLookup lookupGamePath(const QString& databaseFile, qint64 game);

// The database file named by a connection text ("...;Data Source=" path), "" when the text
// names none.
QString databaseFileOf(const QString& connection);

}  // namespace ravizo::client
