// The login window against a stand-in engine that answers as each test chooses, or not at
// all: key filter and Enter order, the registration checks, the reply handling and the
// 2-second wait for a reply.
#include "client/ui/login.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <optional>
#include <regex>
#include <string>

#include "client/net/commandchannel.h"
#include "client/ui/createfolder.h"
#include "client/ui/mavrel.h"
#include "client/ui/setpass.h"
#include "support/stand_in_engine.h"
#include "client/app/loginrecord.h"
#include "window_fixture.h"

namespace ravizo::client {
namespace {

using ravizo::testing::StandInEngine;

// A key press that types `text`, as a keyboard layout beyond ASCII delivers it.
void typeText(QWidget* field, const QString& text) {
    // Qt::Key_unknown carries the character only in the event's text. The filter must therefore
    // judge the typed text, not the key code.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
    QApplication::sendEvent(field, &press);
}

// `request` is the login `start` ("userlogin|NAME|PASS") offering a login key.
::testing::AssertionResult offersKey(const std::optional<std::string>& request,
                                     const std::string& start) {
    // regex_match must match the whole rest of the request after `start`. So exactly one field,
    // "|rvzkey1=" followed by 32 lowercase hex digits, may follow the name and password.
    static const std::regex kOffer("\\|rvzkey1=[0-9a-f]{32}");
    if (request && request->starts_with(start) &&
        std::regex_match(request->substr(start.size()), kOffer))
        return ::testing::AssertionSuccess();
    // The failure message shows the request that was seen, or "(none)" when nothing came.
    return ::testing::AssertionFailure() << (request ? *request : std::string("(none)"));
}

// Each test begins with the login window open. The "diskinfo" request the window sends on opening
// has already been taken, so a test's first nextRequest sees the request the test itself caused.
class LoginTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(engine_.ready());
        openLogin();
        ASSERT_EQ(engine_.nextRequest(), "diskinfo");
    }

    // Label6 is the line that a diskinfo reply fills.
    QLabel* infoLine() const { return login_->findChild<QLabel*>(QStringLiteral("Label6")); }

    StandInEngine engine_;
};

// Command2 switches between the login and registration modes. The window's height and the
// visibility of Frame2 follow the mode, while the width stays Login::kWidth. The window's native
// handle is stored as sHwnd in the login record.
TEST_F(LoginTest, OpensInLoginModeRelabelledAndRecordsItsHandle) {
    EXPECT_TRUE(login_->isVisible());
    EXPECT_FALSE(registrationShown());
    EXPECT_EQ(login_->size(), QSize(Login::kWidth, Login::kLoginHeight));
    EXPECT_FALSE(login_->findChild<QGroupBox*>(QStringLiteral("Frame2"))->isVisible());
    EXPECT_EQ(login_->windowTitle(), text("Login", "Caption"));
    EXPECT_EQ(login_->findChild<QPushButton*>(QStringLiteral("Command1"))->text(),
              text("Login", "Command1"));
    EXPECT_TRUE(login_->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(loginRecord("sHwnd"), QString::number(login_->winId()));

    click(login_, "Command2");
    EXPECT_TRUE(registrationShown());
    EXPECT_EQ(login_->size(), QSize(Login::kWidth, Login::kRegistrationHeight));
    EXPECT_TRUE(login_->findChild<QGroupBox*>(QStringLiteral("Frame2"))->isVisible());
    click(login_, "Command2");
    EXPECT_EQ(login_->height(), Login::kLoginHeight);
}

// Typing "aZ-_. 9!" leaves "aZ9". The two non-ASCII key presses and the input-method commit add
// nothing. Backspace then removes the 9, Home moves to the start, and Delete removes the a, which
// leaves "Z".
TEST_F(LoginTest, TypedCharactersOtherThanAsciiLettersAndDigitsAreDropped) {
    click(login_, "Command2");
    for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"}) {
        QLineEdit* field = box(login_, name);
        QTest::keyClicks(field, QStringLiteral("aZ-_. 9!"));
        typeText(field, QStringLiteral("é"));
        typeText(field, QStringLiteral("中"));
        QInputMethodEvent commit;
        commit.setCommitString(QStringLiteral("中文"));
        QApplication::sendEvent(field, &commit);
        EXPECT_EQ(field->text(), QStringLiteral("aZ9")) << name;
        // Keys that type nothing still work.
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_Delete);
        EXPECT_EQ(field->text(), QStringLiteral("Z")) << name;
    }
    // Pasting is not filtered.
    QApplication::clipboard()->setText(QStringLiteral("a-b.c"));
    QLineEdit* name = box(login_, "Text1");
    name->clear();
    // The paste keeps "-" and ".", characters that typing would drop.
    QTest::keyClick(name, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(name->text(), QStringLiteral("a-b.c"));
}

// "|" separates a request's fields: "userpass|U|a|b|new" would set the password to "b".
TEST_F(LoginTest, NoBoxOfARequestTakesABarAndTheEditingShortcutsWork) {
    // Nine boxes from three windows are checked: the five login boxes, SetPass's three, and the
    // new-folder name. A paste of "a|b*c" loses only the bar in the request boxes. The folder-name
    // box also drops "*".
    click(login_, "Command2");
    const GuestFolder guest{QStringLiteral("ALICE")};
    MainChannel channel(settings_, guest);
    SetPass setPass(language_, channel, nullptr);
    setPass.setMessageHandler(catchMessages());
    MavrelCreateFolder createFolder(language_, channel, nullptr);
    std::vector<std::pair<QLineEdit*, QString>> boxes;  // box, what a paste of "a|b*c" leaves
    for (const char* name : {"Text1", "Text2", "Text3", "Text4", "Text5"})
        boxes.emplace_back(box(login_, name), QStringLiteral("ab*c"));
    for (const char* name : {"Text1", "Text2", "Text3"})
        boxes.emplace_back(box(&setPass, name), QStringLiteral("ab*c"));
    boxes.emplace_back(box(&createFolder, "Text1"), QStringLiteral("abc"));
    for (const auto& [field, pasted] : boxes) {
        SCOPED_TRACE(field->window()->objectName().toStdString() + " " +
                     field->objectName().toStdString());
        // Ctrl+A selects all and Ctrl+V replaces the selection. Ctrl+Z brings back the old text
        // only in boxes with Normal echo.
        field->setText(QStringLiteral("old"));
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        EXPECT_EQ(field->selectedText(), QStringLiteral("old"));
        QApplication::clipboard()->setText(QStringLiteral("new"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text(), QStringLiteral("new"));
        if (field->echoMode() == QLineEdit::Normal) {  // password boxes keep no undo history
            QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(field->text(), QStringLiteral("old"));
        }
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QApplication::clipboard()->setText(QStringLiteral("a|b*c"));
        QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(field->text(), pasted);
        field->clear();
        // Typing a bar drops it just as pasting does.
        QTest::keyClicks(field, QStringLiteral("x|"));
        EXPECT_EQ(field->text(), QStringLiteral("x"));
    }
}

// Enter in a box that is not last moves focus to the next box: Text1 to Text2, Text3 to Text4,
// Text4 to Text5. Enter in Text2 sends the login, with the name upper-cased and the password as
// typed. Enter in Text5 sends the registration.
TEST_F(LoginTest, EnterMovesOnAndFromTheLastBoxActsAsItsButton) {
    click(login_, "Command2");
    QTest::keyClick(box(login_, "Text1"), Qt::Key_Return);
    EXPECT_EQ(login_->focusWidget(), box(login_, "Text2"));
    QTest::keyClick(box(login_, "Text3"), Qt::Key_Enter);
    EXPECT_EQ(login_->focusWidget(), box(login_, "Text4"));
    QTest::keyClick(box(login_, "Text4"), Qt::Key_Return);
    EXPECT_EQ(login_->focusWidget(), box(login_, "Text5"));

    box(login_, "Text1")->setText(QStringLiteral("bob1"));
    box(login_, "Text2")->setText(QStringLiteral("Pass1"));
    QTest::keyClick(box(login_, "Text2"), Qt::Key_Return);
    EXPECT_TRUE(offersKey(engine_.nextRequest(), "userlogin|BOB1|Pass1"));
    EXPECT_EQ(box(login_, "Text2")->text(), QStringLiteral("Pass1"));  // Enter typed nothing

    fillRegistration(QStringLiteral("carol"), QStringLiteral("pw12"), QStringLiteral("pw12"));
    QTest::keyClick(box(login_, "Text5"), Qt::Key_Return);
    EXPECT_EQ(engine_.nextRequest(), "userreg|CAROL|pw12");
}

// Names and passwords must be 4 to 20 characters; 3 or 21 gets TxT5. This length check comes
// before the confirmation check, so "abc" with a mismatched confirmation still gets TxT5. The
// confirmation must match exactly, case included (TxT4). The reserved names get TxT2. A refusal
// sends nothing, which the 50 ms wait for a request confirms.
TEST_F(LoginTest, RegistrationChecksRunInOrderBeforeAnythingIsSent) {
    click(login_, "Command2");
    const QString name20(20, QLatin1Char('n'));
    const QString pass20(20, QLatin1Char('p'));
    struct Case {
        QString name, password, confirm;
        const char* message;  // nullptr: the request goes out
        std::string request;
    } cases[] = {
        {"abc", "pw12", "pw12", "TxT5", ""},
        {name20 + "n", "pw12", "pw12", "TxT5", ""},
        {"abcd", "pw1", "pw1", "TxT5", ""},
        {"abcd", pass20 + "p", pass20 + "p", "TxT5", ""},
        {"abc", "pw12", "other", "TxT5", ""},  // the length comes first
        {"abcd", "pw12", "pw13", "TxT4", ""},
        {"abcd", "pw12", "PW12", "TxT4", ""},
        {"system", "pw12", "pw12", "TxT2", ""},
        {"Password", "pw12", "pw12", "TxT2", ""},
        {"userlogintime", "pw12", "pw12", "TxT2", ""},
        {"abcd", "pw12", "pw12", nullptr, "userreg|ABCD|pw12"},
        {name20, pass20, pass20, nullptr, "userreg|" + name20.toUpper().toStdString() + "|" +
                                              pass20.toStdString()},
    };
    // messages_ is cleared for each case, so front() is that case's message.
    for (const Case& c : cases) {
        messages_.clear();
        fillRegistration(c.name, c.password, c.confirm);
        click(login_, "Command3");
        if (c.message) {
            ASSERT_FALSE(messages_.empty()) << c.name.toStdString();
            EXPECT_EQ(messages_.front().title, settings_.messageTitle);
            EXPECT_EQ(messages_.front().icon, MessageIcon::Information);
            EXPECT_TRUE(nextMessageIs("Login", c.message)) << c.name.toStdString();
            EXPECT_FALSE(engine_.nextRequest(50).has_value()) << c.name.toStdString();
        } else {
            EXPECT_TRUE(messages_.empty()) << c.name.toStdString();
            EXPECT_EQ(engine_.nextRequest(), c.request);
        }
    }
}

// Each reply must show its line, as plain text, so the server's markup is never rendered. The days
// part appears only for a value above 0: 30 and 0.5 show it, 0 and -3 do not. A "%2" in the size
// field stays literal rather than taking the days.
TEST_F(LoginTest, DiskInformationLineShowsTheDaysOnlyWhenAbove0) {
    const auto shows = [&](const std::string& reply, const QString& line) {
        engine_.reply(reply);
        EXPECT_TRUE(waitUntil([&] { return infoLine()->text() == line; }))
            << reply << " shows " << infoLine()->text().toStdString();
        EXPECT_EQ(infoLine()->textFormat(), Qt::PlainText);
    };
    // English places the numbers in its sentences.
    const QString days = QStringLiteral(" Accounts unused for %1 days are removed.");
    const QString size = QStringLiteral("Note: %1 MB per guest.");
    shows("diskinfo|512|30", size.arg("512") + days.arg("30"));
    shows("diskinfo|128|0", size.arg("128"));
    shows("diskinfo|128|-3", size.arg("128"));
    shows("diskinfo|1024|0.5", size.arg("1024") + days.arg("0.5"));
    // A server's markup stays text, and its "%2" is no place for the days.
    shows("diskinfo|<b>1</b>|<img src=x>9", size.arg("<b>1</b>"));
    shows("diskinfo|%2|9", size.arg("%2") + days.arg("9"));

    // A text without "%1" surrounds "MB," with its two parts, as older files expect.
    ASSERT_TRUE(language_.inputLanguage(QStringLiteral(LANGUAGE_FOLDER "/Chinese.lng")));
    // This text has no "%1", so it splits at "|" into two parts. The line becomes part one, the
    // size, "MB,", the days and part two. Without days it becomes part one, the size and "MB".
    const QStringList parts = language_.getLang("Login", "TxT7").split(QLatin1Char('|'));
    ASSERT_EQ(parts.size(), 2);
    ASSERT_FALSE(parts[0].contains(QStringLiteral("%1")));
    shows("diskinfo|512|30", parts[0] + "512MB,30" + parts[1]);
    shows("diskinfo|128|0", parts[0] + "128MB");
    shows("diskinfo|<a href=\"x\">1</a>|9", parts[0] + "<a href=\"x\">1</a>MB,9" + parts[1]);
}

// "userregno" reports TxT2 and keeps registration mode. "userregok" reports TxT6 and returns to
// login mode. The name box then holds "dave" as typed, although the request carried "DAVE". A
// refused login ("userloginno") reports TxT3 and leaves the window open.
TEST_F(LoginTest, RegistrationAcceptedFillsTheLoginFieldsAndRefusalsAreReported) {
    click(login_, "Command2");
    fillRegistration(QStringLiteral("dave"), QStringLiteral("pw12"), QStringLiteral("pw12"));
    click(login_, "Command3");
    ASSERT_EQ(engine_.nextRequest(), "userreg|DAVE|pw12");
    engine_.reply("userregno");
    EXPECT_TRUE(nextMessageIs("Login", "TxT2"));
    EXPECT_TRUE(registrationShown());

    click(login_, "Command3");
    ASSERT_TRUE(engine_.nextRequest());
    engine_.reply("userregok");
    EXPECT_TRUE(nextMessageIs("Login", "TxT6"));
    EXPECT_FALSE(registrationShown());
    EXPECT_EQ(box(login_, "Text1")->text(), QStringLiteral("dave"));
    EXPECT_EQ(box(login_, "Text2")->text(), QStringLiteral("pw12"));
    for (const char* name : {"Text3", "Text4", "Text5"})
        EXPECT_TRUE(box(login_, name)->text().isEmpty()) << name;

    click(login_, "Command1");
    ASSERT_TRUE(offersKey(engine_.nextRequest(), "userlogin|DAVE|pw12"));
    engine_.reply("userloginno");
    EXPECT_TRUE(nextMessageIs("Login", "TxT3"));
    EXPECT_TRUE(login_->isVisible());
}

// 1900 ms is the 2-second wait less the 5 % early firing. Pumping 2.5 s more shows that the
// timeout reports once and does not resend. In the second attempt even a diskinfo reply, which is
// not a login answer, cancels the wait.
TEST_F(LoginTest, NoReplyWithinTwoSecondsIsReportedOnceAndAnyReplyStopsTheWait) {
    box(login_, "Text1")->setText(QStringLiteral("erin"));
    // Measured from before the click, so a test thread that ran late cannot make the
    // message look early; Qt's coarse timers may fire up to 5 % before their time.
    QElapsedTimer sinceClick;
    sinceClick.start();
    click(login_, "Command1");
    ASSERT_TRUE(engine_.nextRequest());
    ASSERT_TRUE(waitUntil([&] { return !messages_.empty(); }, 30000));
    EXPECT_GE(sinceClick.elapsed(), 1900);
    EXPECT_TRUE(nextMessageIs("Login", "TxT1"));
    pumpEvents(2500);
    EXPECT_TRUE(messages_.empty());  // no retry, no second message

    // A reply of any kind ends the wait; nothing is reported afterwards.
    click(login_, "Command1");
    ASSERT_TRUE(engine_.nextRequest());
    engine_.reply("diskinfo|512|0");
    pumpEvents(2500);
    EXPECT_TRUE(messages_.empty());
}

// A double click, or Enter held down, brings two "userloginok" replies close together.
TEST_F(LoginTest, TwoLoginRepliesOpenOneMainWindowAndTheLoginChannelCloses) {
    box(login_, "Text1")->setText(QStringLiteral("erin"));
    click(login_, "Command1");
    click(login_, "Command1");
    ASSERT_TRUE(engine_.nextRequest());
    ASSERT_TRUE(engine_.nextRequest());
    engine_.reply("userloginok");
    engine_.reply("userloginok");
    pumpEvents(600);
    int mainWindows = 0;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (qobject_cast<Mavrel*>(window)) ++mainWindows;
    EXPECT_EQ(mainWindows, 1);
    for (const MessageRequest& message : messages_) ADD_FAILURE() << message.text.toStdString();
    EXPECT_EQ(clientEnds_, 0);
}

// Closing removes the window (the pointer becomes null) and ends the client once. It also leaves
// no keys in the "Quorrel" settings, where writeLoginUser had just put one.
TEST_F(LoginTest, CloseButtonRemovesTheLoginRecordAndEndsTheClient) {
    writeLoginUser(QStringLiteral("LEFTOVER"));
    ASSERT_FALSE(loginRecord("sHwnd").isEmpty());
    emit login_->closeClicked();
    settle();
    EXPECT_TRUE(login_.isNull());
    EXPECT_EQ(clientEnds_, 1);
    EXPECT_TRUE(QSettings(QStringLiteral("Quorrel")).allKeys().isEmpty());
}

}  // namespace
}  // namespace ravizo::client
