// The end of the client. The login record other instances read is client/app/loginrecord.h.
// UI thread only.
#pragma once

#include <QString>
#include <functional>

namespace ravizo::client {

// Ends the client: the event loop stops and main() returns. setClientEndHandler() replaces
// what happens (a test records it); an empty function restores the default.
void endClient();
void setClientEndHandler(std::function<void()> handler);

}  // namespace ravizo::client
