/*
 * Builds the favourite and habit commands and keeps the favourites list in Tapwell.ini in step
 * with them. The second-process functions send from a one-shot UDP EventSocket to the configured
 * server, and they change the file only after a send reports ok. The running-client functions send
 * on the MainChannel instead and do not touch the file. Every rewrite of the stored list goes
 * through changedFavourites.
 */
#include "client/saves/favourites.h"

#include <QTimer>

#include "client/net/commandchannel.h"
#include "client/net/eventsocket.h"
#include "client/util/api.h"
#include "client/util/paths.h"
#include "client/util/profile_access.h"

namespace ravizo::client {

namespace {

constexpr int kHabitPauseMs = 500;

const QString kLoveGame = QStringLiteral("LOVEGAME");
const QString kIdList = QStringLiteral("IDLIST");
const QString kUserHabit = QStringLiteral("UserHabit");

}  // namespace

bool listHasItem(const QStringList& list, const QString& item) { return list.contains(item); }

QStringList listWithout(const QStringList& list, const QString& item) {
    QStringList kept = list;
    kept.removeAll(item);
    return kept;
}

QString changedFavourites(const QString& list, FavouriteChange change, qint64 game) {
    const QString id = QString::number(game);
    // Splitting a list that ends in '|' leaves an empty last element, which keeps the final '|'
    // when the rest is joined.
    const QStringList elements = list.split(u'|');
    if (change == FavouriteChange::Add) {
        // Adding 7 to "" gives "7|" and adding 7 to "3|" gives "3|7|"; adding 3 to "3|" leaves it
        // unchanged.
        if (list.isEmpty()) return id + u'|';
        return listHasItem(elements, id) ? list : list + id + u'|';
    }
    // Removing 3 from "3|7|" leaves ["7", ""] and so "7|"; removing 7 from "7|" gives "".
    return list.isEmpty() ? list : listWithout(elements, id).join(u'|');
}

QString favouriteCommand(FavouriteChange change, const QString& user, qint64 game) {
    return (change == FavouriteChange::Add ? QStringLiteral("addlovegame|")
                                           : QStringLiteral("dellovegame|")) +
           user + u'|' + QString::number(game);
}

QString habitCommand(const char* kind, const QString& user, const QString& text) {
    // For kind "ime", user bob and text "x" this gives "uphabit|ime|bob|\r\nx"; the text follows
    // the CR LF and may itself hold '|'.
    return QStringLiteral("uphabit|") + QLatin1String(kind) + u'|' + user +
           QStringLiteral("|\r\n") + text;
}

QString tapwellFile(const QString& programFolder) { return tapwellPath(programFolder); }

bool sendFavouriteChange(const ClientSettings& settings, const QString& user,
                         FavouriteChange change, qint64 game) {
    const QString file = tapwellFile(settings.programFolder);
    // The list is read before sending, and the value written after the send is built on it.
    const QString list = readProfileValue(file, kLoveGame, kIdList);
    EventSocket socket;
    socket.setProtocol(EventSocket::Udp);
    if (!sendCommand(favouriteCommand(change, user, game), settings.serverAddress, socket).ok())
        return false;
    writeProfileValue(file, kLoveGame, kIdList, changedFavourites(list, change, game));
    return true;
}

bool sendHabits(const ClientSettings& settings, const QString& user) {
    const QString file = tapwellFile(settings.programFolder);
    const QString ime = readProfileValue(file, kUserHabit, QStringLiteral("IME"));
    const QString url = readProfileValue(file, kUserHabit, QStringLiteral("URL"));
    EventSocket socket;
    socket.setProtocol(EventSocket::Udp);
    const QString& server = settings.serverAddress;
    // Both texts are read before the first send; the URL text is not sent when the IME send fails.
    if (!sendCommand(habitCommand("ime", user, ime), server, socket).ok()) return false;
    waitMs(kHabitPauseMs);
    return sendCommand(habitCommand("url", user, url), server, socket).ok();
}

void recordFavouriteChange(const ClientSettings& settings, FavouriteChange change, qint64 game) {
    const QString file = tapwellFile(settings.programFolder);
    const QString list = readProfileValue(file, kLoveGame, kIdList);
    writeProfileValue(file, kLoveGame, kIdList, changedFavourites(list, change, game));
}

bool sendFavouriteChange(MainChannel& channel, FavouriteChange change, qint64 game) {
    return channel.send(favouriteCommand(change, channel.guest().user, game)).ok();
}

bool sendHabits(MainChannel& channel) {
    const QString file = tapwellFile(channel.settings().programFolder);
    const QString& user = channel.guest().user;
    const QString ime = readProfileValue(file, kUserHabit, QStringLiteral("IME"));
    if (!channel.send(habitCommand("ime", user, ime)).ok()) return false;
    // Read when it goes, as the second process does after its pause.
    QTimer::singleShot(kHabitPauseMs, &channel, [&channel, file] {
        const QString url = readProfileValue(file, kUserHabit, QStringLiteral("URL"));
        channel.send(habitCommand("url", channel.guest().user, url));
    });
    return true;
}

}  // namespace ravizo::client
