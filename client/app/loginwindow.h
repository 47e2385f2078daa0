// The login window `Login`, the first window of the interactive client. For now it only
// takes its place: it carries the language texts of section "Login", the user-name and
// password boxes and the login button, records itself in the login record and ends the
// client when closed. Logging in and registering come with the window's own work.
#pragma once

#include <QWidget>

class QCloseEvent;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace disk {

class LoginWindow : public QWidget {
    Q_OBJECT

public:
    explicit LoginWindow(QWidget* parent = nullptr);

    // Applies the language texts, shows the window, records it as the client's window
    // ("sHwnd") and brings it to the front.
    void load();

protected:
    // Removes the login record and ends the client.
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void layOut();

    QGroupBox* loginFrame_;
    QLabel* nameLabel_;
    QLineEdit* nameEdit_;
    QLabel* passwordLabel_;
    QLineEdit* passwordEdit_;
    QPushButton* loginButton_;
    QLabel* infoLabel_;
};

}  // namespace disk
