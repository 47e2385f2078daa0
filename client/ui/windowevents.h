// What the guest sees of a session, in windows: messages as boxes titled with the client's
// message title, the wait tip (this object's; it closes when the object goes), and the
// progress window over the main window (its close
// button cancels the running transfer). UI thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <functional>
#include <utility>

#include "client/net/waittip.h"
#include "client/session/sessionevents.h"
#include "client/ui/messages.h"

class QWidget;

namespace ravizo::client {

class CopyPro;

class WindowEvents : public SessionEvents {
public:
    // `window`: the owner of the progress window, disabled while it is up (may be null).
    // `messageTitle`: the title of the message boxes. `cancel`: what the progress window's
    // close button does.
    WindowEvents(QWidget* window, QString messageTitle, std::function<void()> cancel);
    ~WindowEvents() override;
    WindowEvents(const WindowEvents&) = delete;
    WindowEvents& operator=(const WindowEvents&) = delete;

    void notify(const QString& text) override;
    void waitTip(const QString& text) override;
    void progressOpened(bool download, int files) override;
    void progressMoved(int file, double megabytesPerSecond) override;
    void progressClosed() override;

    void setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }

    // The open wait tip, or nullptr.
    QWidget* waitTipWindow() const { return tip_.window(); }

private:
    QPointer<QWidget> window_;
    QString messageTitle_;
    MessageHandler messageHandler_;
    std::function<void()> cancel_;
    QPointer<CopyPro> progress_;
    WaitTip tip_;
};

}  // namespace ravizo::client
