// The verbs a second instance carries out on behalf of the running, logged-in client: a
// game-save backup or restore handed to that client over TCP 127.0.0.1:11437, a change of
// the favourite games and an upload of the habits sent to the engine. Each either ends the
// process itself (it found the client and did its work) or returns NoClient, and the
// start-up then goes on as a normal start.
//
// Not carried out yet: the game-save and favourites work comes with its own module. Until
// then every verb reports NoClient, which is what it reports when no client runs.
#pragma once

#include "client/app/verbs.h"

namespace disk {

enum class HandOver { NoClient, Done };

// "UPSAVE|" (Backup) or "DOWNSAVE|" (Restore) of game `game`.
HandOver ForwardSaveRequest(int game, CommandVerbs::SaveMode mode);

// "ADDLOVEGAME|" or "DELLOVEGAME|" of game `game`.
HandOver ChangeFavourite(int game, CommandVerbs::FavouriteMode mode);

// "UPHABIT".
HandOver UploadHabits();

}  // namespace disk
