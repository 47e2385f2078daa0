// Login: the client's first window. The guest logs in, or opens the registration part of
// the window and creates an account; the information line shows the engine's disk size and
// the days after which unused accounts are removed. A successful login opens the disk
// browser (Mavrel) and unloads this window; the close button ends the client.
//
// Requests go out on the window's own socket (LoginSock); each gets 2,000 ms for a reply.
// Every login offers a new login key (client/net/loginkey.h); the one the engine takes up
// goes to the disk browser's session, and a plain "userloginok" leaves the guest without.
// Every message is a box of messages.h with a text of section "Login". UI thread only.
#pragma once

#include <QTimer>

#include "client/net/clientsettings.h"
#include "client/net/loginkey.h"
#include "client/ui/skinnedwindow.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace ravizo::client {

class mLanguage;
class FieldKeys;
class LoginChannel;
class Mavrel;

class Login : public SkinnedWindow {
    Q_OBJECT

public:
    static constexpr int kWidth = 354;
    static constexpr int kLoginHeight = 166;
    static constexpr int kRegistrationHeight = 315;
    static constexpr int kReplyTimeoutMs = 2000;

    // Built hidden, with the built-in texts. `language` must outlive the client's windows;
    // the disk browser releases it when it unloads.
    Login(mLanguage& language, ClientSettings settings, QWidget* parent = nullptr);

    // What the window does once the start-up procedure has run: opens its socket, asks for
    // the disk information, relabels itself, shows itself centred and on top, and records
    // its handle in the login record.
    void load();

signals:
    // The disk browser has been opened; this window unloads next. The browser reports
    // the end of the client from then on.
    void mainWindowOpened(Mavrel* window);
    // The guest closed this window before a login: the client ends (main quits on it).
    void clientEnded();

private:
    void createControls();
    void createLayout();
    void setRegistrationMode(bool on);
    void logIn();
    void registerUser();
    void replyTimedOut();
    void showDiskInfo(const QString& reply);
    void registered();
    void loggedIn(const QString& reply);
    void openMainWindow(const QString& user, LoginKey key);
    void closeClient();
    QString text(const char* key) const;

    mLanguage& language_;
    const ClientSettings settings_;
    LoginChannel* channel_ = nullptr;
    LoginKey offered_;  // of the last login sent
    FieldKeys* keys_ = nullptr;
    QTimer timer1_;
    bool registrationMode_ = false;
    bool mainWindowOpened_ = false;

    QGroupBox* frame1_ = nullptr;
    QLabel* label1_ = nullptr;
    QLineEdit* text1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLineEdit* text2_ = nullptr;
    QPushButton* command1_ = nullptr;
    QPushButton* command2_ = nullptr;
    QLabel* image2_ = nullptr;
    QLabel* label6_ = nullptr;
    QGroupBox* frame2_ = nullptr;
    QLabel* label3_ = nullptr;
    QLineEdit* text3_ = nullptr;
    QLabel* label4_ = nullptr;
    QLineEdit* text4_ = nullptr;
    QLabel* label5_ = nullptr;
    QLineEdit* text5_ = nullptr;
    QPushButton* command3_ = nullptr;
};

}  // namespace ravizo::client
