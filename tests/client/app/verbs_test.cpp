/*
 * Checks parseCommandLine against a table of command lines, where each row gives a line and the
 * CommandVerbs fields expected from it. The loop compares every field, and SCOPED_TRACE names the
 * failing line. The rows fix that verbs are found anywhere in the line and in any case, and that
 * the number after the first "|" becomes the game. They also fix that an empty line still
 * activates and that a save or favourite word without its bar is ignored.
 */
#include "client/app/verbs.h"

#include <gtest/gtest.h>

namespace {

using ravizo::client::CommandVerbs;
using ravizo::client::parseCommandLine;

TEST(CommandVerbs, FoundAnywhereWithoutCaseAndTheGameAfterTheFirstBar) {
    struct Case {
        const char* line;
        bool activate, quit;
        CommandVerbs::SaveMode save;
        CommandVerbs::FavouriteMode favourite;
        bool habits;
        // The game is 0 when no digits follow the bar ("UPSAVE|", "ADDLOVEGAME|abc"). Leading
        // spaces are skipped, so "| 305 " gives 305. 99999999999 saturates to 2147483647, the
        // largest int.
        int game;
    } cases[] = {
        {"", true, false, CommandVerbs::NoSave, CommandVerbs::NoFavourite, false, 0},
        {"menushow", true, false, CommandVerbs::NoSave, CommandVerbs::NoFavourite, false, 0},
        {"xMENUSHOWx QUIT", true, true, CommandVerbs::NoSave, CommandVerbs::NoFavourite, false, 0},
        {"UPSAVE|12|X", false, false, CommandVerbs::Backup, CommandVerbs::NoFavourite, false, 12},
        {"UPSAVE|", false, false, CommandVerbs::Backup, CommandVerbs::NoFavourite, false, 0},
        {"downsave|7", false, false, CommandVerbs::Restore, CommandVerbs::NoFavourite, false, 7},
        // Only the first of a pair counts.
        {"DOWNSAVE|3 UPSAVE|4", false, false, CommandVerbs::Backup, CommandVerbs::NoFavourite,
         false, 3},
        {"DELLOVEGAME|9 ADDLOVEGAME|1", false, false, CommandVerbs::NoSave,
         CommandVerbs::AddFavourite, false, 9},
        {"DelLoveGame| 305 ", false, false, CommandVerbs::NoSave, CommandVerbs::RemoveFavourite,
         false, 305},
        {"ADDLOVEGAME|abc", false, false, CommandVerbs::NoSave, CommandVerbs::AddFavourite, false,
         0},
        {"UPHABIT", false, false, CommandVerbs::NoSave, CommandVerbs::NoFavourite, true, 0},
        // Without its "|" a save or favourite word is no verb.
        {"UPSAVE 12", false, false, CommandVerbs::NoSave, CommandVerbs::NoFavourite, false, 0},
        {"hello|99999999999", false, false, CommandVerbs::NoSave, CommandVerbs::NoFavourite, false,
         2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // fromUtf8 gives the parser the row's bytes as text; the empty row becomes an empty
        // QString.
        const CommandVerbs v = parseCommandLine(QString::fromUtf8(c.line));
        EXPECT_EQ(v.activate, c.activate);
        EXPECT_EQ(v.quit, c.quit);
        EXPECT_EQ(v.save, c.save);
        EXPECT_EQ(v.favourite, c.favourite);
        EXPECT_EQ(v.uploadHabits, c.habits);
        EXPECT_EQ(v.game, c.game);
    }
}

}  // namespace
