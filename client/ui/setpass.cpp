/*
 * Builds the password dialog in the body of BrowserDialog: an old-password box, the new password
 * and its confirmation, and OK and Cancel. change() checks the confirmation and the length
 * locally, and only then sends one userpass command on the main channel. The engine's answer
 * arrives later through passwordRefused() or passwordChanged(), and the latter unloads the dialog.
 * FieldKeys chains the boxes: its callbacks move focus from Text1 to Text2 to Text3, and from
 * Text3 they call change().
 */
#include "client/ui/setpass.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/language/mlanguage.h"
#include "client/net/commandchannel.h"
#include "client/ui/controls.h"
#include "client/ui/fieldkeys.h"
#include "client/ui/messages.h"

namespace ravizo::client {

SetPass::SetPass(const mLanguage& language, MainChannel& channel, QWidget* owner)
    : BrowserDialog(owner), language_(language), channel_(channel) {
    setObjectName(QStringLiteral("SetPass"));
    setWindowTitle(QStringLiteral("密码管理"));
    setFixedSize(kWidth, kHeight);

    frame1_ = makeGroup("Frame1", QStringLiteral("修改密码"), body());
    QLabel* label1 = makeLabel("Label1", QStringLiteral("输入旧密码:"), frame1_);
    // The old password is whatever it was set to; it is typed and sent as it is.
    text1_ = makeTextBox("Text1", TextBoxKind::Plain, frame1_);
    text1_->setEchoMode(QLineEdit::Password);
    QLabel* label2 = makeLabel("Label2", QStringLiteral("输入新密码:"), frame1_);
    text2_ = makeTextBox("Text2", TextBoxKind::Password, frame1_);
    QLabel* label3 = makeLabel("Label3", QStringLiteral("确认新密码:"), frame1_);
    text3_ = makeTextBox("Text3", TextBoxKind::Password, frame1_);
    command1_ = makeButton("Command1", QStringLiteral("确定"), body());
    command2_ = makeButton("Command2", QStringLiteral("取消"), body());

    connect(command1_, &QPushButton::clicked, this, &SetPass::change);
    // Cancel takes the same exit as an accepted change: unload().
    connect(command2_, &QPushButton::clicked, this, &SetPass::unload);
    auto* keys = new FieldKeys(this);
    keys->watch(text1_, false, [this] { focusBox(text2_); });
    keys->watch(text2_, true, [this] { focusBox(text3_); });
    keys->watch(text3_, true, [this] { change(); });

    auto* fields = new QGridLayout(frame1_);
    fields->setContentsMargins(12, 10, 12, 8);
    fields->setHorizontalSpacing(8);
    fields->setVerticalSpacing(6);
    fields->addWidget(label1, 0, 0);
    fields->addWidget(text1_, 0, 1);
    fields->addWidget(label2, 1, 0);
    fields->addWidget(text2_, 1, 1);
    fields->addWidget(label3, 2, 0);
    fields->addWidget(text3_, 2, 1);
    fields->setColumnStretch(1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(command1_);
    buttons->addWidget(command2_);
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(10, 4, 10, 10);
    layout->setSpacing(8);
    layout->addWidget(frame1_, 1);
    layout->addLayout(buttons);
    text1_->setFocus();
}

void SetPass::change() {
    const auto message = [this](const char* section, const char* key) {
        inform(channel_.settings().messageTitle,
               language_.getLang(QLatin1String(section), QLatin1String(key)));
    };
    // The confirmation is checked before the length, so "abcd" against "abce" reports TxT4 of
    // section "Login" and never reaches allowedLength().
    if (text3_->text() != text2_->text()) {
        message("Login", "TxT4");
        return;
    }
    // Only the new password is measured; by now both new-password boxes hold the same text, so one
    // check covers both.
    if (!allowedLength(text2_->text())) {
        // The registration's text names the user name too, which this dialog does not change.
        inform(channel_.settings().messageTitle,
               languageText(language_, "SetPass", "TxT2", "新密码的长度必须在4到20个字符之间！"));
        return;
    }
    // The fields are joined with '|'. For user "amy", old "1234" and new "abcd", the command is
    // "userpass|amy|1234|abcd". Nothing clears the boxes here; the dialog waits for the engine's
    // answer.
    channel_.send(QStringLiteral("userpass|") + channel_.guest().user + QLatin1Char('|') +
                  text1_->text() + QLatin1Char('|') + text2_->text());
}

// The boxes keep their text, so after a refused old password the user can correct it and press OK
// again.
void SetPass::passwordRefused() {
    inform(channel_.settings().messageTitle,
           language_.getLang(QStringLiteral("SetPass"), QStringLiteral("TxT1")));
}

void SetPass::passwordChanged() { unload(); }

}  // namespace ravizo::client
