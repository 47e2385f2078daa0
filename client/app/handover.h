// The verbs a second instance carries out on behalf of the running, logged-in client: a
// game-save backup or restore handed to that client over TCP 127.0.0.1:11437, a change of
// the favourite games and an upload of the habits sent to the engine. Each either ends the
// process itself (it found the client and did its work) or returns NoClient, and the
// start-up then goes on as a normal start.
//
// The running client is the one the login record names, as long as its window answers. A
// client that shows its login window (no user in the record yet) takes no request: the
// verb ends the process without sending anything.
#pragma once

#include "client/app/verbs.h"
#include "client/net/clientsettings.h"

namespace ravizo::client {

enum class HandOver { NoClient, Done };

// "UPSAVE|" (Backup) or "DOWNSAVE|" (Restore) of game `game`. Dropped (Done, nothing sent)
// while the temporary archive SaveTmp.zip exists: a save transfer is under way.
HandOver forwardSaveRequest(const ClientSettings& settings, int game, CommandVerbs::SaveMode mode);

// "ADDLOVEGAME|" or "DELLOVEGAME|" of game `game`: the request to the engine and the new
// list in Data\Tapwell.ini. The running client sends the request (under its login key,
// asked over the instance socket); one that does not take it leaves it to this process.
HandOver changeFavourite(const ClientSettings& settings, int game,
                         CommandVerbs::FavouriteMode mode);

// "UPHABIT": both habit texts of Data\Tapwell.ini to the engine, 500 ms apart; sent by the
// running client as the favourites are.
HandOver uploadHabits(const ClientSettings& settings);

}  // namespace ravizo::client
