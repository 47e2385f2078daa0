// MavrelCreateFolder: the disk browser's dialog for a new folder in the folder shown. The
// name is sent without its outer spaces; an empty name sends nothing. The dialog unloads
// after the button or Enter in every case; the engine answers with a fresh listing.
// UI thread only.
#pragma once

#include "client/ui/browserdialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace ravizo::client {

class MainChannel;

class MavrelCreateFolder : public BrowserDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 304;
    static constexpr int kHeight = 153;

    MavrelCreateFolder(MainChannel& channel, QWidget* owner);

private:
    void create();

    MainChannel& channel_;
    QLabel* label1_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QPushButton* command1_ = nullptr;
};

}  // namespace ravizo::client
