#include "client/ui/windowevents.h"

#include <QWidget>

#include "client/net/clientstate.h"
#include "client/net/waittip.h"
#include "client/ui/copypro.h"
#include "client/ui/messages.h"

namespace ravizo::client {

WindowEvents::WindowEvents(QWidget* window, std::function<void()> cancel)
    : window_(window), cancel_(std::move(cancel)) {}

WindowEvents::~WindowEvents() { progressClosed(); }

void WindowEvents::notify(const QString& text) {
    showMessage({nullptr, clientState().messageTitle, text, MessageIcon::Information,
                 MessageButtons::Ok});
}

void WindowEvents::waitTip(const QString& text) {
    if (text.isEmpty())
        closeWaitTip();
    else
        openWaitTip(text);
}

void WindowEvents::progressOpened(bool download, int files) {
    if (!progress_) {
        progress_ = new CopyPro(window_);
        QObject::connect(progress_, &CopyPro::closeRequested, progress_, [this] {
            if (cancel_) cancel_();
        });
    }
    progress_->showFor(download, files);
}

void WindowEvents::progressMoved(int file, double megabytesPerSecond) {
    if (progress_) progress_->showProgress(file, megabytesPerSecond);
}

void WindowEvents::progressClosed() { delete progress_.data(); }

}  // namespace ravizo::client
