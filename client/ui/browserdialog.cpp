#include "client/ui/browserdialog.h"

#include <QWindow>

namespace ravizo::client {

BrowserDialog::BrowserDialog(QWidget* owner) : SkinnedWindow(nullptr, false), owner_(owner) {
    // Not a child of the owner: a disabled owner would disable its child windows too.
    setWindowFlag(Qt::Tool);
    connect(this, &SkinnedWindow::closeClicked, this, &BrowserDialog::unload);
}

BrowserDialog::~BrowserDialog() {
    if (owner_) owner_->setEnabled(true);
}

void BrowserDialog::open() {
    if (owner_) {
        winId();
        owner_->winId();
        if (windowHandle() && owner_->windowHandle())
            windowHandle()->setTransientParent(owner_->windowHandle());
    }
    centreOn(owner_);
    show();
    raise();
    activateWindow();
}

void BrowserDialog::unload() {
    if (owner_) owner_->setEnabled(true);
    SkinnedWindow::unload();
}

}  // namespace ravizo::client
