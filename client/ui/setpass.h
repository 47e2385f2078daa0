// SetPass: the disk browser's password dialog. The new password is checked here (the same
// confirmation and length rules as the registration; the confirmation's text is section
// "Login"'s, the length's its own), the old one only by the engine. The dialog stays open
// until the engine accepts the change, the user cancels or closes it. UI thread only.
#pragma once

#include "client/ui/browserdialog.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ravizo::client {

class mLanguage;
class MainChannel;

class SetPass : public BrowserDialog {
    Q_OBJECT

public:
    static constexpr int kWidth = 314;
    static constexpr int kHeight = 200;

    SetPass(const mLanguage& language, MainChannel& channel, QWidget* owner);

    // The engine's answers: a wrong old password is reported, a change closes the dialog.
    void passwordRefused();
    void passwordChanged();

private:
    void change();

    const mLanguage& language_;
    MainChannel& channel_;
    QGroupBox* frame1_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QLineEdit* text2_ = nullptr;
    QLineEdit* text3_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command2_ = nullptr;
};

}  // namespace ravizo::client
