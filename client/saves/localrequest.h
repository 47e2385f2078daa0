// The local hand-over of a game-save request: a second client process, started with
// "UPSAVE|" or "DOWNSAVE|", connects to the running client's transfer listener on
// 127.0.0.1 port 11437 and sends, unframed, "upsave|" or "downsave|" and the game id in
// decimal, then closes its sending side and waits for the running client to close. The
// running client takes that text and starts the backup or the restore, when the sending
// socket belongs to its own local account. UI thread.
#pragma once

#include <QString>
#include <functional>

#include "client/saves/gamesaves.h"
#include "common/ports.h"

namespace ravizo::client {

class EventSocket;

inline constexpr quint16 kTransferPort = ravizo::kTransferPort;

// "upsave|12" or "downsave|12".
QString localSaveRequest(SaveRequest request, qint64 game);

// Second process: connects to 127.0.0.1:`port`, waiting at most 1000 ms, sends `text`,
// closes its sending side and waits at most 1000 ms more, turning the event loop, for the
// other end to close. False when no connection was made in time or the bytes did not go out.
bool sendLocalSaveRequest(const QString& text, quint16 port = kTransferPort);

// Running client: takes over `connection`, a connection the transfer listener accepted while
// no transfer was pending. The request is read once the peer closes, or after 1000 ms with
// whatever came; then the connection is closed and deleted, and "upsave|N" starts
// backupSave(N), "downsave|N" requestRestore(N). Anything else, a request longer than a
// request can be, any connection not from a loopback address, and one whose sending socket
// was not this local account's when it was accepted (or was closed already, so that it
// could not tell: EventSocket::peerOwner) are ignored. Returns at once; `host` is kept
// (copied) until the request is handled.
void acceptLocalRequest(EventSocket* connection, const SaveHost& host);
// The same, handing the request to `take` instead of starting it.
void acceptLocalRequest(EventSocket* connection,
                        std::function<void(SaveRequest request, qint64 game)> take);

}  // namespace ravizo::client
