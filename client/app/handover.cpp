#include "client/app/handover.h"

#include <optional>

#include "client/app/loginrecord.h"
#include "client/app/windowcontrol.h"
#include "client/saves/favourites.h"
#include "client/saves/gamesaves.h"
#include "client/saves/localrequest.h"

namespace ravizo::client {

namespace {

// The user of the running client named by the login record ("" while it shows its login
// window); nullopt when no client runs.
std::optional<QString> runningClientUser() {
    const std::optional<LoginRecord> record = readLoginRecord();
    if (!record || !windowAlive(handleFromText(record->windowHandle))) return std::nullopt;
    return record->userName;
}

}  // namespace

HandOver forwardSaveRequest(const ClientSettings& /*settings*/, int game,
                            CommandVerbs::SaveMode mode) {
    // An archive under way does not drop the request: the running client queues it behind
    // the transfer, so a guest's backup is never lost without a word.
    const std::optional<QString> user = runningClientUser();
    if (!user) return HandOver::NoClient;
    if (!user->isEmpty()) {
        const SaveRequest request =
            mode == CommandVerbs::Backup ? SaveRequest::Backup : SaveRequest::Restore;
        sendLocalSaveRequest(localSaveRequest(request, game));
    }
    return HandOver::Done;
}

HandOver changeFavourite(const ClientSettings& settings, int game,
                         CommandVerbs::FavouriteMode mode) {
    const std::optional<QString> user = runningClientUser();
    if (!user) return HandOver::NoClient;
    if (!user->isEmpty()) {
        const FavouriteChange change = mode == CommandVerbs::AddFavourite
                                           ? FavouriteChange::Add
                                           : FavouriteChange::Remove;
        const QString verb = change == FavouriteChange::Add ? QStringLiteral("add")
                                                             : QStringLiteral("del");
        // The running client sends it under its login key; a client that does not take
        // the request leaves it to this process, as before there was a key.
        if (askRunningClient(QStringLiteral("lovegame %1 %2").arg(verb).arg(game)) ==
            QStringLiteral("sent"))
            recordFavouriteChange(settings, change, game);
        else
            sendFavouriteChange(settings, *user, change, game);
    }
    return HandOver::Done;
}

HandOver uploadHabits(const ClientSettings& settings) {
    const std::optional<QString> user = runningClientUser();
    if (!user) return HandOver::NoClient;
    if (!user->isEmpty() && askRunningClient(QStringLiteral("habits")) != QStringLiteral("sent"))
        sendHabits(settings, *user);
    return HandOver::Done;
}

}  // namespace ravizo::client
