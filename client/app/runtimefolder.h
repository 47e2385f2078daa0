// The per-user folder for the instance lock and the local socket: a folder no other local
// account can create first, replace or write into, so none can take the lock or the socket
// name before the client does.
#pragma once

#include <QString>

namespace ravizo::client {

// The first of these that is a real folder (no symbolic link) owned by this user with mode
// 0700: $XDG_RUNTIME_DIR; <temporary folder>/ravizo-<uid>; <cache home>/ravizo-<uid>. The
// last two are created with mode 0700 when missing; one that exists and is not ours or not
// 0700 is passed over, never repaired. "" when none qualifies.
QString privateRuntimeFolder();

}  // namespace ravizo::client
