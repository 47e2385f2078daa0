// What the window tests share: the client settings pointed at 127.0.0.1, the shipped English
// texts, every message box of the windows caught and answered, the end of the client counted instead of
// quitting, and the disk browser reached through the real login window.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QSettings>
#include <QTest>
#include <string>
#include <vector>

#include "client/language/mlanguage.h"
#include "client/net/clientsettings.h"
#include "client/net/commandchannel.h"
#include "client/net/eventsocket.h"
#include "client/ui/disklist.h"
#include "client/ui/login.h"
#include "client/ui/mavrel.h"
#include "client/ui/messages.h"
#include "qtwait.h"
#include "support/temp_dir.h"
#include "top_window.h"

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace ravizo::client {

using ravizo::testing::pumpEvents;
using ravizo::testing::waitUntil;

class UiTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings_.serverAddress = QStringLiteral("127.0.0.1");
        settings_.programFolder = QString::fromStdString(scratch_.path());
        settings_.messageTitle = QStringLiteral("Personal Disk");
        const QString file = QStringLiteral(LANGUAGE_FOLDER "/English.lng");
        ASSERT_TRUE(language_.inputLanguage(file));
        ASSERT_TRUE(texts_.inputLanguage(file));
        QSettings(QStringLiteral("Quorrel")).clear();
    }

    void TearDown() override {
        delete login_.data();
        delete mavrel_.data();
        settle();
    }

    // Deletes the windows that have been unloaded. Windows closed through the window
    // system are deleted when control returns to the main event loop, which tests
    // never reach.
    // Counts in clientEnds_ the ends of the client `window` reports, instead of quitting.
    template <typename Window>
    void countClientEnds(Window* window) {
        QObject::connect(window, &Window::clientEnded, [this] { ++clientEnds_; });
    }

    static void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Every message box of the windows given it is noted and answered with answer_.
    MessageHandler catchMessages() {
        return [this](const MessageRequest& request) {
            messages_.push_back(request);
            return answer_;
        };
    }

    // A text of the shipped English language file.
    QString text(const char* section, const char* key) const {
        return texts_.getLang(QLatin1String(section), QLatin1String(key));
    }
    // The texts of the messages shown so far, in order.
    std::vector<QString> messageTexts() const {
        std::vector<QString> out;
        for (const MessageRequest& m : messages_) out.push_back(m.text);
        return out;
    }

    // Waits for a message and checks that it is the only one shown since the last check
    // and reads `key` of `section`; the messages are forgotten afterwards.
    ::testing::AssertionResult nextMessageIs(const char* section, const char* key) {
        waitUntil([&] { return !messages_.empty(); });
        const std::vector<QString> shown = messageTexts();
        messages_.clear();
        if (shown == std::vector<QString>{text(section, key)}) return ::testing::AssertionSuccess();
        auto failure = ::testing::AssertionFailure() << "expected " << section << "/" << key
                                                     << ", shown:";
        for (const QString& t : shown) failure << " \"" << t.toStdString() << "\"";
        return failure;
    }

    // Fills the registration group of the login window.
    void fillRegistration(const QString& name, const QString& password, const QString& confirm) {
        box(login_, "Text3")->setText(name);
        box(login_, "Text4")->setText(password);
        box(login_, "Text5")->setText(confirm);
    }

    static QLineEdit* box(QWidget* window, const char* name) {
        return window->findChild<QLineEdit*>(QLatin1String(name));
    }
    static void click(QWidget* window, const char* button) {
        auto* target = window->findChild<QAbstractButton*>(QLatin1String(button));
        ASSERT_NE(target, nullptr) << button;
        target->click();
    }
    // The disk browser's list, its model and its context menus, by their control names.
    DiskListView* listView() const {
        return mavrel_->findChild<DiskListView*>(QStringLiteral("ucListView1"));
    }
    DiskListModel* listModel() const {
        return qobject_cast<DiskListModel*>(listView()->model());
    }
    QMenu* browserMenu(const char* name) const {
        return mavrel_->findChild<QMenu*>(QLatin1String(name));
    }
    // Whether the login window shows its registration group.
    bool registrationShown() const {
        return login_->findChild<QWidget*>(QStringLiteral("Frame2"))->isVisibleTo(login_);
    }

    static QString loginRecord(const char* key) {
        QSettings record(QStringLiteral("Quorrel"));
        return record.value(QStringLiteral("UserInfo/") + QLatin1String(key)).toString();
    }

    // A login window after its load, its disk browser once a login opens it.
    void openLogin() {
        login_ = new Login(language_, settings_);
        login_->setMessageHandler(catchMessages());
        countClientEnds(login_.data());
        QObject::connect(login_, &Login::mainWindowOpened, [this](Mavrel* m) {
            mavrel_ = m;
            countClientEnds(m);
        });
        login_->load();
    }

    // Registers `user` through the window and logs in with it; true once the disk browser
    // shows its first listing and the usage that follows it.
    bool registerAndLogIn(const QString& user, const QString& password) {
        openLogin();
        click(login_, "Command2");
        fillRegistration(user, password, password);
        click(login_, "Command3");
        if (!waitUntil([&] { return !messages_.empty(); }, 10000)) return false;
        if (messages_.back().text != text("Login", "TxT6")) return false;
        click(login_, "Command1");
        return waitUntil([&] { return mavrel_ && mavrel_->isVisible() && usageShown(); }, 10000);
    }

    bool usageShown() const {
        const auto* label = mavrel_->findChild<QLabel*>(QStringLiteral("Label1"));
        return label && label->text().startsWith(text("Mavrel", "TxT4"));
    }

    ravizo::testing::TempDir scratch_;
    ClientSettings settings_;
    mLanguage language_;  // the windows' table (the browser releases it when it unloads)
    mLanguage texts_;     // the same texts for the checks
    std::vector<MessageRequest> messages_;
    MessageAnswer answer_ = MessageAnswer::Yes;
    int clientEnds_ = 0;
    QPointer<Login> login_;
    QPointer<Mavrel> mavrel_;
};

}  // namespace ravizo::client
