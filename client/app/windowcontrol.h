// Control of the running client's windows from other client processes.
//
// A window is named by its handle: the native window id (QWidget::winId()), which the
// login record carries as decimal text. Other processes cannot reach a window through
// that number alone, so the interactive client serves a per-user local socket in the
// user's private runtime folder, and the operations below ask it there; called in the interactive
// client itself they are answered in process. The socket answers only for the
// serving process's own top-level windows, so a record left by a killed client names no
// window: a dead client serves nothing, and a live one does not own the old handle.
//
// The interactive client also holds the per-user instance lock beside the socket: the one
// process that holds it is the interactive client; every other start is a second instance.
//
// Wire, one request per connection, UTF-8 lines ending in "\n":
//   "text H"    -> the window's title ("" when no such window)
//   "visible H" -> "1" or "0" ("" when no such window)
//   "show H"    -> shown normally; "shown" when it was hidden (then also raised and
//                  activated), "visible" when it already was, "" when no such window
//   "hide H"    -> "hidden", or ""
//   "close H"   -> the window's close handling runs, then "closed"; "" when no such window
//   any other line the request handler takes (setRequestHandler) -> its answer
// Anything else closes the connection unanswered.
//
// UI thread only. The client side blocks for at most the time-outs given below.
#pragma once

#include <functional>

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLocalSocket;

namespace ravizo::client {

// The local socket and the instance lock of the user running this process, in the user's
// private runtime folder (runtimefolder.h); "" when there is none.
QString instanceSocketPath();
QString instanceLockPath();

// True when the window answers with a non-empty title: it exists and belongs to a live
// client.
bool windowAlive(WId handle);

// Asks the window to close and waits (up to 5 s) until its close handling has run.
void closeWindowByHandle(WId handle);

// Shows the window normally. When it was hidden it is also brought to the front and the
// result is true; false when it was visible already or cannot be reached.
bool showWindowTop(WId handle);

// Sends one request line ("text 12") to the interactive client and returns its answer
// line; nullopt when no client serves the socket or none answers within `timeoutMs`.
std::optional<QString> askRunningClient(const QString& request, int timeoutMs = 2000);

// The interactive client's side: holds the instance lock and answers requests for this
// process's windows for as long as it lives.
class InstanceServer : public QObject {
    Q_OBJECT

public:
    // Takes the lock and starts serving. nullptr when another interactive client holds
    // the lock. When the lock cannot be taken for any other reason (no private runtime
    // folder), this process still becomes the interactive client, unguarded and unreachable.
    static std::unique_ptr<InstanceServer> start();
    ~InstanceServer() override;

    bool serving() const { return server_.isListening(); }

    // What a close request from another instance does to one of this process's windows;
    // the default closes it like its close button would. The client sets it so that the
    // main window unloads (its close button only hides it).
    void setWindowCloser(std::function<void(QWidget*)> closer);

    // What answers the lines that are not about windows (the running client's requests
    // for the engine, which go out under its login key); nullopt from it leaves a line
    // unanswered.
    void setRequestHandler(std::function<std::optional<QString>(const QString&)> handler);

    // The answer to one request line ("close 12"), as the socket gives it; nullopt for a
    // line that is not a request.
    std::optional<QString> respond(const QString& request) const;

private:
    explicit InstanceServer(const QString& lockPath);
    void acceptConnections();
    void answer(QLocalSocket* socket);

    QLockFile lock_;
    QLocalServer server_;
    std::function<void(QWidget*)> closer_;
    std::function<std::optional<QString>(const QString&)> handler_;
};

}  // namespace ravizo::client
