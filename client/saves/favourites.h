// Favourite games and the two habit texts of the logged-in user, mirrored in the file
// "Data\Tapwell.ini" below the program folder, which the café's other program reads
// (favourites: [LOVEGAME] IDLIST, each id followed by "|") and writes (habits: [UserHabit]
// IME and URL, one line each).
//
// After a login the main window fetches all three from the engine; its channel stores the
// replies in the file. A second client process, started with a verb, changes a favourite
// or sends the habits back on behalf of the running client: it sends its datagrams from a
// one-shot socket to the configured server address and reads no reply.
//
// UI thread.
#pragma once

#include <QString>
#include <QStringList>

#include "client/net/clientsettings.h"

namespace ravizo::client {

class MainChannel;

// Whether some element equals `item` exactly (case-sensitive).
bool listHasItem(const QStringList& list, const QString& item);

// `list` without every element equal to `item`, order kept.
QStringList listWithout(const QStringList& list, const QString& item);

enum class FavouriteChange { Add, Remove };

// The favourites list after the change: an id is added (followed by "|") when it is not in
// the list; removing takes out every element equal to the id and keeps the final "|".
QString changedFavourites(const QString& list, FavouriteChange change, qint64 game);

// "addlovegame|" or "dellovegame|" user "|" game.
QString favouriteCommand(FavouriteChange change, const QString& user, qint64 game);

// "uphabit|ime|" or "uphabit|url|" user "|" CR LF text.
QString habitCommand(const char* kind, const QString& user, const QString& text);

// The Tapwell.ini below `programFolder`.
QString tapwellFile(const QString& programFolder);

// Second process: sends the change of favourite `game` for `user` and writes the new list
// to Tapwell.ini (also when the datagram is lost: nothing confirms it). False when the
// datagram could not be sent; the list is then left as it was.
bool sendFavouriteChange(const ClientSettings& settings, const QString& user,
                         FavouriteChange change, qint64 game);

// Second process: sends the stored IME text, waits 500 ms and sends the URL text ("" for a
// missing text, which makes the engine forget the habit). False when a send failed.
bool sendHabits(const ClientSettings& settings, const QString& user);

// Second process: writes the list after the change of favourite `game` to Tapwell.ini, once
// the running client has sent the change.
void recordFavouriteChange(const ClientSettings& settings, FavouriteChange change, qint64 game);

// Running client: the change of favourite `game` on `channel`, for its guest and under the
// guest's login key. False when it could not be sent.
bool sendFavouriteChange(MainChannel& channel, FavouriteChange change, qint64 game);

// Running client: the stored IME text on `channel`, the URL text 500 ms later (unless the
// channel is gone by then). False when the first could not be sent.
bool sendHabits(MainChannel& channel);

}  // namespace ravizo::client
