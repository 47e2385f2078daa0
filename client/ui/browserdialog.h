// BrowserDialog: a dialog of the disk browser (create folder, change password). It wears
// the skin with a close button only, stays out of the taskbar, is centred on its owner and
// kept above it, and enables the owner again when it unloads; the owner disables itself
// while the dialog is open. The close button unloads it. UI thread only.
#pragma once

#include <QPointer>

#include "client/ui/skinnedwindow.h"

namespace ravizo::client {

class BrowserDialog : public SkinnedWindow {
    Q_OBJECT

public:
    explicit BrowserDialog(QWidget* owner);
    ~BrowserDialog() override;

    // Shows the dialog over its owner, in front of it and active, without staying on top.
    void open();
    void unload() override;

private:
    QPointer<QWidget> owner_;
};

}  // namespace ravizo::client
