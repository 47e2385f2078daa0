#include "client/saves/favourites.h"

#include "client/net/commandchannel.h"
#include "client/net/eventsocket.h"
#include "client/util/api.h"
#include "client/util/paths.h"
#include "client/util/profile_access.h"

namespace disk {

namespace {

using ravizo::client::EventSocket;

constexpr int kHabitPauseMs = 500;

const QString kLoveGame = QStringLiteral("LOVEGAME");
const QString kIdList = QStringLiteral("IDLIST");
const QString kUserHabit = QStringLiteral("UserHabit");

}  // namespace

bool ListHasItem(const QStringList& list, const QString& item) { return list.contains(item); }

QStringList ListWithout(const QStringList& list, const QString& item) {
    QStringList kept = list;
    kept.removeAll(item);
    return kept;
}

QString ChangedFavourites(const QString& list, FavouriteChange change, qint64 game) {
    const QString id = QString::number(game);
    const QStringList elements = list.split(u'|');
    if (change == FavouriteChange::Add) {
        if (list.isEmpty()) return id + u'|';
        return ListHasItem(elements, id) ? list : list + id + u'|';
    }
    return list.isEmpty() ? list : ListWithout(elements, id).join(u'|');
}

QString FavouriteCommand(FavouriteChange change, const QString& user, qint64 game) {
    return (change == FavouriteChange::Add ? QStringLiteral("addlovegame|")
                                           : QStringLiteral("dellovegame|")) +
           user + u'|' + QString::number(game);
}

QString HabitCommand(const char* kind, const QString& user, const QString& text) {
    return QStringLiteral("uphabit|") + QLatin1String(kind) + u'|' + user +
           QStringLiteral("|\r\n") + text;
}

QString TapwellFile(const QString& programFolder) { return TapwellPath(programFolder); }

bool SendFavouriteChange(const ravizo::client::ClientSettings& settings, const QString& user,
                         FavouriteChange change, qint64 game) {
    const QString file = TapwellFile(settings.programFolder);
    const QString list = ReadProfileValue(file, kLoveGame, kIdList);
    EventSocket socket;
    socket.setProtocol(EventSocket::Udp);
    if (!ravizo::client::sendCommand(FavouriteCommand(change, user, game), settings.serverAddress,
                                     socket).ok())
        return false;
    WriteProfileValue(file, kLoveGame, kIdList, ChangedFavourites(list, change, game));
    return true;
}

bool SendHabits(const ravizo::client::ClientSettings& settings, const QString& user) {
    const QString file = TapwellFile(settings.programFolder);
    const QString ime = ReadProfileValue(file, kUserHabit, QStringLiteral("IME"));
    const QString url = ReadProfileValue(file, kUserHabit, QStringLiteral("URL"));
    EventSocket socket;
    socket.setProtocol(EventSocket::Udp);
    const QString& server = settings.serverAddress;
    if (!ravizo::client::sendCommand(HabitCommand("ime", user, ime), server, socket).ok())
        return false;
    WaitMs(kHabitPauseMs);
    return ravizo::client::sendCommand(HabitCommand("url", user, url), server, socket).ok();
}

}  // namespace disk
