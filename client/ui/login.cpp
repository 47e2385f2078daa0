/*
 * The login window: it shows the login group always and the registration group on demand, sends
 * "userlogin" and "userreg" requests over a LoginChannel and reacts to that channel's reply
 * signals. load() must run before any request, as it creates channel_; logIn() and registerUser()
 * send nothing while channel_ is null. A single-shot timer starts when a request is sent and any
 * reply stops it; if it fires, the user is told no reply came. On a successful login the channel
 * is closed and released, the main window is built with the user name and the login key, and this
 * window unloads.
 */
#include "client/ui/login.h"

#include <QGridLayout>
#include <QPointer>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "client/app/loginrecord.h"
#include "client/language/mlanguage.h"
#include "client/net/commandchannel.h"
#include "client/net/eventsocket.h"
#include "client/ui/controls.h"
#include "client/ui/fieldkeys.h"
#include "client/ui/icons.h"
#include "client/ui/mavrel.h"
#include "client/ui/messages.h"
#include "client/util/fields.h"
#include "common/server_settings.h"

namespace ravizo::client {

namespace {

// Names the engine keeps for its own sections of the accounts file.
const QStringList kReservedNames = {QStringLiteral("USERLOGINTIME"), QStringLiteral("SYSTEM"),
                                    QStringLiteral("PASSWORD")};

}  // namespace

Login::Login(mLanguage& language, ClientSettings settings, QWidget* parent)
    : SkinnedWindow(parent), language_(language), settings_(std::move(settings)) {
    setObjectName(QStringLiteral("Login"));
    setWindowTitle(QStringLiteral("个人磁盘登录"));
    // Single-shot, so each request gives at most one timeout message; each send restarts it.
    timer1_.setInterval(kReplyTimeoutMs);
    timer1_.setSingleShot(true);
    createControls();
    createLayout();

    connect(command1_, &QPushButton::clicked, this, &Login::logIn);
    connect(command2_, &QPushButton::clicked, this,
            [this] { setRegistrationMode(!registrationMode_); });
    connect(command3_, &QPushButton::clicked, this, &Login::registerUser);
    connect(&timer1_, &QTimer::timeout, this, &Login::replyTimedOut);
    connect(this, &SkinnedWindow::closeClicked, this, &Login::closeClient);

    keys_ = new FieldKeys(this);
    // Enter moves name to password and then logs in; in registration it moves name to password to
    // confirmation, where it registers.
    keys_->watch(text1_, true, [this] { focusBox(text2_); });
    keys_->watch(text2_, true, [this] { logIn(); });
    keys_->watch(text3_, true, [this] { focusBox(text4_); });
    keys_->watch(text4_, true, [this] { focusBox(text5_); });
    keys_->watch(text5_, true, [this] { registerUser(); });

    // The window starts in login mode, which also fixes its size to the login height.
    setRegistrationMode(false);
}

void Login::createControls() {
    frame1_ = makeGroup("Frame1", QStringLiteral("用户登录"), body());
    label1_ = makeLabel("Label1", QStringLiteral("用  户  名:"), frame1_);
    text1_ = makeTextBox("Text1", TextBoxKind::Name, frame1_);
    label2_ = makeLabel("Label2", QStringLiteral("密        码:"), frame1_);
    text2_ = makeTextBox("Text2", TextBoxKind::Password, frame1_);
    command1_ = makeButton("Command1", QStringLiteral("登      陆"), frame1_);
    command2_ = makeButton("Command2", QStringLiteral("注册向导"), frame1_);
    image2_ = new QLabel(frame1_);
    image2_->setObjectName(QStringLiteral("Image2"));
    image2_->setPixmap(infoIcon().pixmap(14, 14));
    image2_->setAlignment(Qt::AlignTop);
    label6_ = makeLabel("Label6", QStringLiteral("说明:如果没有帐号请点击注册向导!"), frame1_);
    label6_->setWordWrap(true);
    label6_->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
    label6_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    frame2_ = makeGroup("Frame2", QStringLiteral("注册向导"), body());
    label3_ = makeLabel("Label3", QStringLiteral("用  户  名:"), frame2_);
    text3_ = makeTextBox("Text3", TextBoxKind::Name, frame2_);
    label4_ = makeLabel("Label4", QStringLiteral("密        码:"), frame2_);
    text4_ = makeTextBox("Text4", TextBoxKind::Password, frame2_);
    label5_ = makeLabel("Label5", QStringLiteral("确认密码:"), frame2_);
    text5_ = makeTextBox("Text5", TextBoxKind::Password, frame2_);
    command3_ = makeButton("Command3", QStringLiteral("注册"), frame2_);
}

void Login::createLayout() {
    auto* login = new QGridLayout(frame1_);
    login->setContentsMargins(10, 8, 10, 6);
    login->setHorizontalSpacing(8);
    login->setVerticalSpacing(5);
    login->addWidget(label1_, 0, 0);
    login->addWidget(text1_, 0, 1);
    login->addWidget(command1_, 0, 2);
    login->addWidget(label2_, 1, 0);
    login->addWidget(text2_, 1, 1);
    login->addWidget(command2_, 1, 2);
    auto* info = new QHBoxLayout;
    info->setSpacing(5);
    info->addWidget(image2_, 0, Qt::AlignTop);
    info->addWidget(label6_, 1);
    login->addLayout(info, 2, 0, 1, 3);
    login->setColumnStretch(1, 1);

    auto* registration = new QGridLayout(frame2_);
    registration->setContentsMargins(10, 14, 10, 12);
    registration->setHorizontalSpacing(8);
    registration->setVerticalSpacing(11);
    registration->addWidget(label3_, 0, 0);
    registration->addWidget(text3_, 0, 1);
    registration->addWidget(label4_, 1, 0);
    registration->addWidget(text4_, 1, 1);
    registration->addWidget(label5_, 2, 0);
    registration->addWidget(text5_, 2, 1);
    registration->addWidget(command3_, 2, 2);
    registration->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(8, 2, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(frame1_);
    layout->addWidget(frame2_, 1);
}

void Login::load() {
    channel_ = new LoginChannel(settings_, this);
    // Any datagram ends the wait for a reply, whatever it is.
    connect(channel_, &LoginChannel::replyArrived, &timer1_, &QTimer::stop);
    connect(channel_, &LoginChannel::diskInfoArrived, this, &Login::showDiskInfo);
    connect(channel_, &LoginChannel::registrationRefused, this,
            [this] { inform(settings_.messageTitle, text("TxT2")); });
    connect(channel_, &LoginChannel::registered, this, &Login::registered);
    connect(channel_, &LoginChannel::loginRefused, this,
            [this] { inform(settings_.messageTitle, text("TxT3")); });
    connect(channel_, &LoginChannel::loggedIn, this, &Login::loggedIn);
    // Disk information is asked for at once; its reply fills label6_ through showDiskInfo().
    channel_->send(QStringLiteral("diskinfo"));

    setRegistrationMode(false);
    language_.setLanguage(this);
    setWindowFlag(Qt::WindowStaysOnTopHint);
    centreOn(nullptr);
    show();
    // Records this window's id; openMainWindow() records the main window's id in its place.
    writeLoginWindow(winId());
    focusBox(text1_);
}

void Login::setRegistrationMode(bool on) {
    registrationMode_ = on;
    frame2_->setVisible(on);
    // Only the height changes between the two modes; the width is fixed.
    setFixedSize(kWidth, on ? kRegistrationHeight : kLoginHeight);
    update();
}

void Login::logIn() {
    if (!channel_) return;
    // A new key is made for every attempt and sent as the third field. The name is upper-cased;
    // the watched boxes can hold no "|", which separates the fields.
    offered_ = LoginKey::fresh();
    if (!channel_->send(QStringLiteral("userlogin|") + text1_->text().toUpper() +
                        QLatin1Char('|') + text2_->text() + QLatin1Char('|') +
                        offered_.offerField())
             .ok())
        return;
    // The timer only runs when the send reported success, so a failed send shows no timeout later.
    timer1_.start();
}

void Login::registerUser() {
    const QString user = text3_->text().toUpper();
    // Checks run in order (lengths, then matching passwords, then reserved names), each with its
    // own message and no request sent: "system" is upper-cased to "SYSTEM" and refused with the
    // same text as a refusal from the engine.
    if (!allowedLength(user) || !allowedLength(text4_->text())) {
        inform(settings_.messageTitle, text("TxT5"));
        return;
    }
    if (text5_->text() != text4_->text()) {
        inform(settings_.messageTitle, text("TxT4"));
        return;
    }
    if (kReservedNames.contains(user)) {
        inform(settings_.messageTitle, text("TxT2"));
        return;
    }
    if (!channel_) return;
    if (!channel_->send(QStringLiteral("userreg|") + user + QLatin1Char('|') + text4_->text())
             .ok())
        return;
    timer1_.start();
}

void Login::replyTimedOut() {
    timer1_.stop();
    inform(settings_.messageTitle, text("TxT1"));
}

void Login::showDiskInfo(const QString& reply) {
    const QString size = getField(reply, 2);
    const QString days = getField(reply, 3);
    // TxT7 holds two parts split by "|". Without placeholders, size "100" and days "30" give part
    // 0, "100MB", ",30", part 1; days "0" leaves out everything after "MB".
    const QStringList parts = text("TxT7").split(QLatin1Char('|'));
    const bool withDays = server_settings::leadingNumber(days.toStdString()) > 0;
    QString line = parts.value(0);
    if (line.contains(QLatin1String("%1"))) {
        // A text that places the numbers itself: %1 the size in MB, %2 the days.
        line.replace(QLatin1String("%1"), size);
        if (withDays) line += QString(parts.value(1)).replace(QLatin1String("%2"), days);
    } else {
        line += size + QStringLiteral("MB");
        if (withDays) line += QLatin1Char(',') + days + parts.value(1);
    }
    label6_->setText(line);
}

void Login::registered() {
    // The QPointer turns null if the window is deleted while inform() runs, and the boxes are then
    // left alone.
    const QPointer<Login> self(this);
    inform(settings_.messageTitle, text("TxT6"));
    if (!self) return;
    // The name and password just registered are put into the login boxes.
    text1_->setText(text3_->text());
    text2_->setText(text4_->text());
    text3_->clear();
    text4_->clear();
    text5_->clear();
    setRegistrationMode(false);
}

void Login::loggedIn(const QString& reply) {
    // A second "userloginok" (a double click) must not open a second main window.
    if (mainWindowOpened_) return;
    mainWindowOpened_ = true;
    // The main window has a channel of its own; this one takes no further replies.
    timer1_.stop();
    // disconnect(this) cuts every connection from the channel to this window, so a late reply
    // reaches nothing here.
    channel_->disconnect(this);
    channel_->socket().close();
    channel_->deleteLater();
    channel_ = nullptr;
    // Any other "userloginok" is an engine that logs in without the key.
    LoginKey key = LoginKey::takenUpBy(reply) ? offered_ : LoginKey();
    offered_.forget();
    openMainWindow(text1_->text().toUpper(), std::move(key));
}

void Login::openMainWindow(const QString& user, LoginKey key) {
    hide();
    // The main window has no parent, so it lives on after this window unloads.
    auto* mavrel = new Mavrel(language_, settings_, user, nullptr, std::move(key));
    mavrel->setMessageHandler(messageHandler());
    language_.setLanguage(mavrel);
    mavrel->setWindowTitle(user + QStringLiteral(" - ") +
                           language_.getLang(QStringLiteral("Mavrel"), QStringLiteral("Caption")));
    mavrel->load();
    writeLoginWindow(mavrel->winId());
    writeLoginUser(user);
    mavrel->loadMenu();
    emit mainWindowOpened(mavrel);
    // The browser is still hidden for its first 100 ms; closing this window must not
    // count as closing the last one.
    setAttribute(Qt::WA_QuitOnClose, false);
    unload();
}

void Login::closeClient() {
    // Closing from the title bar removes the login record, unloads this window and reports that
    // the client has ended.
    removeLoginRecord();
    unload();
    emit clientEnded();
}

QString Login::text(const char* key) const {
    // Every text of this window is looked up in the "Login" section of the language data.
    return language_.getLang(QStringLiteral("Login"), QLatin1String(key));
}

}  // namespace ravizo::client
