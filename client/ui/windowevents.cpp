/*
 * Sends session events to the screen. Notices go to showMessage with the stored title and handler.
 * An empty wait text closes the tip and any other text opens it. Transfer progress goes to one
 * CopyPro, made on first use over the owner window and reused afterwards. The destructor calls
 * progressClosed, so the progress window does not outlive this object.
 */
#include "client/ui/windowevents.h"

#include <QWidget>

#include "client/net/waittip.h"
#include "client/ui/copypro.h"
#include "client/ui/messages.h"

namespace ravizo::client {

WindowEvents::WindowEvents(QWidget* window, QString messageTitle, std::function<void()> cancel)
    : window_(window), messageTitle_(std::move(messageTitle)), cancel_(std::move(cancel)) {}

WindowEvents::~WindowEvents() { progressClosed(); }

void WindowEvents::notify(const QString& text) {
    showMessage({nullptr, messageTitle_, text, MessageIcon::Information, MessageButtons::Ok},
                messageHandler_);
}

void WindowEvents::waitTip(const QString& text) {
    if (text.isEmpty())
        tip_.close();
    else
        tip_.open(text);
}

void WindowEvents::progressOpened(bool download, int files) {
    if (!progress_) {
        progress_ = new CopyPro(window_);
        // The progress window is the connection's context, so deleting it ends the connection and
        // the lambda that captures this stops being called.
        QObject::connect(progress_, &CopyPro::closeRequested, progress_, [this] {
            if (cancel_) cancel_();
        });
    }
    progress_->showFor(download, files);
}

void WindowEvents::progressMoved(int file, double megabytesPerSecond) {
    if (progress_) progress_->showProgress(file, megabytesPerSecond);
}

// QPointer reads null once the window is gone, and deleting null does nothing, so repeated or
// early calls are harmless.
void WindowEvents::progressClosed() { delete progress_.data(); }

}  // namespace ravizo::client
