// The running client's traces outside its windows: the login record that other instances
// of the client read (per-user settings of organisation "Quorrel", group "UserInfo", keys
// "sHwnd" and "UserName"), and the end of the client. UI thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ravizo::client {

// Stores "sHwnd" = the window's id, the handle other instances find the client by.
void writeLoginWindow(QWidget* window);
// Stores "UserName".
void writeLoginUser(const QString& user);
// Removes the whole record (every key of "Quorrel"). Errors are ignored.
void removeLoginRecord();

// Ends the client: the event loop stops and main() returns. setClientEndHandler() replaces
// what happens (a test records it); an empty function restores the default.
void endClient();
void setClientEndHandler(std::function<void()> handler);

}  // namespace ravizo::client
