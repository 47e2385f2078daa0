/*
 * Finds each verb by a plain substring search in the upper-cased line, so case is ignored and a
 * verb may sit anywhere in the line.
 */
#include "client/app/verbs.h"

#include "client/util/fields.h"
#include "common/server_settings.h"

namespace ravizo::client {

CommandVerbs parseCommandLine(const QString& commandLine) {
    const QString line = commandLine.toUpper();
    const auto has = [&line](const char* verb) { return line.contains(QLatin1String(verb)); };
    CommandVerbs verbs;
    verbs.activate = line.isEmpty() || has("MENUSHOW");
    verbs.quit = has("QUIT");
    // When both save verbs appear, Backup wins; the favourite pair works the same way, with Add
    // winning.
    if (has("UPSAVE|"))
        verbs.save = CommandVerbs::Backup;
    else if (has("DOWNSAVE|"))
        verbs.save = CommandVerbs::Restore;
    if (has("ADDLOVEGAME|"))
        verbs.favourite = CommandVerbs::AddFavourite;
    else if (has("DELLOVEGAME|"))
        verbs.favourite = CommandVerbs::RemoveFavourite;
    verbs.uploadHabits = has("UPHABIT");
    // The game number is rounded half to even, so a field of 12.5 gives 12.
    verbs.game = ravizo::server_settings::roundHalfEven(
        ravizo::server_settings::leadingNumber(getField(line, 2).toStdString()));
    return verbs;
}

}  // namespace ravizo::client
