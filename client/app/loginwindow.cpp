/*
 * Builds the login window as a fixed-size, always-on-top form: a framed grid with the name and
 * password boxes and a tall login button, above a red notice. load() applies the language texts,
 * centres and shows the window, records its handle and raises it. Closing the window removes the
 * login record and quits the application. The object names that named() gives must be set before
 * load(), because SetLanguage finds each control's text by that name.
 */
#include "client/app/loginwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "client/app/loginrecord.h"
#include "client/language/mlanguage.h"

namespace disk {

namespace {

constexpr int kWidth = 354;
constexpr int kLoginModeHeight = 166;
// This cap applies to both the name box and the password box.
constexpr int kMaxNameLength = 20;

// Control names are the keys of the window's language section.
template <typename Control>
Control* named(Control* control, const char* name) {
    control->setObjectName(QLatin1String(name));
    return control;
}

}  // namespace

LoginWindow::LoginWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("Login"));
    setWindowTitle(QStringLiteral("个人磁盘登录"));
    createControls();
    layOut();
    // Fixing the size after layOut() means the layout cannot grow the window beyond 354 by 166.
    setFixedSize(kWidth, kLoginModeHeight);
}

void LoginWindow::createControls() {
    loginFrame_ = named(new QGroupBox(QStringLiteral("用户登录"), this), "Frame1");
    nameLabel_ = named(new QLabel(QStringLiteral("用  户  名:"), loginFrame_), "Label1");
    nameEdit_ = named(new QLineEdit(loginFrame_), "Text1");
    nameEdit_->setMaxLength(kMaxNameLength);
    passwordLabel_ = named(new QLabel(QStringLiteral("密        码:"), loginFrame_), "Label2");
    passwordEdit_ = named(new QLineEdit(loginFrame_), "Text2");
    passwordEdit_->setEchoMode(QLineEdit::Password);
    passwordEdit_->setMaxLength(kMaxNameLength);
    loginButton_ = named(new QPushButton(QStringLiteral("登      陆"), loginFrame_), "Command1");
    loginButton_->setEnabled(false);  // logging in is not wired up yet
    infoLabel_ =
        named(new QLabel(QStringLiteral("说明:如果没有帐号请点击注册向导!"), this), "Label6");
    infoLabel_->setStyleSheet(QStringLiteral("color: #c00000"));
}

void LoginWindow::layOut() {
    auto* grid = new QGridLayout(loginFrame_);
    grid->addWidget(nameLabel_, 0, 0);
    grid->addWidget(nameEdit_, 0, 1);
    grid->addWidget(passwordLabel_, 1, 0);
    grid->addWidget(passwordEdit_, 1, 1);
    // The button spans both rows of column 2, and its Expanding policy lets it fill that height.
    grid->addWidget(loginButton_, 0, 2, 2, 1);
    loginButton_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    auto* column = new QVBoxLayout(this);
    column->addWidget(loginFrame_);
    column->addWidget(infoLabel_);
}

void LoginWindow::load() {
    clientLanguage().SetLanguage(this);
    // Centres the window on the primary screen's free area; if there is no primary screen, the
    // window keeps its position.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    show();
    // The handle is recorded after show(), so a second instance that reads the record finds a
    // window that is already up.
    WriteLoginWindow(winId());
    raise();
    activateWindow();
}

void LoginWindow::closeEvent(QCloseEvent* event) {
    // The record is removed before quitting, so a later start sees no running client.
    RemoveLoginRecord();
    event->accept();
    QCoreApplication::quit();
}

}  // namespace disk
