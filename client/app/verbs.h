// The command line of the client: which verbs it holds and the game number they take.
// The café's other program passes one of "MENUSHOW", "QUIT", "UPSAVE|" id, "DOWNSAVE|" id,
// "ADDLOVEGAME|" id, "DELLOVEGAME|" id, "UPHABIT", or nothing. Every verb is found anywhere
// in the upper-cased line, so several may be present; the start-up acts on them in its
// order. Stateless; any thread.
#pragma once

#include <QString>

namespace ravizo::client {

struct CommandVerbs {
    enum SaveMode { NoSave = 0, Backup = 1, Restore = 2 };
    enum FavouriteMode { NoFavourite = 0, AddFavourite = 1, RemoveFavourite = 2 };

    bool activate = false;   // empty line or "MENUSHOW": bring the running client forward
    bool quit = false;       // "QUIT"
    SaveMode save = NoSave;  // "UPSAVE|", else "DOWNSAVE|"
    FavouriteMode favourite = NoFavourite;  // "ADDLOVEGAME|", else "DELLOVEGAME|"
    bool uploadHabits = false;              // "UPHABIT"
    int game = 0;  // numeric value of the text after the first "|"; 0 when not a number
};

CommandVerbs parseCommandLine(const QString& commandLine);

}  // namespace ravizo::client
