/*
 * Checks mLanguage::setLanguage. It relabels a window from the section named by the window's
 * objectName, and matches each control by its own objectName. LoginWindow builds one window with
 * each relabelled control kind plus decoys, and kLanguage holds entries for them, including some
 * that must not be applied. The tests show which control kinds take a text, that empty or missing
 * entries keep the built-in text, and that child windows are left to their own section.
 */
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include "client/language/mlanguage.h"
#include "client/util/bytes.h"
#include "qt_gtest.h"
#include "support/temp_dir.h"

namespace {

using ravizo::client::mLanguage;

using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

// Packs the text with its terminating zero byte, loads it from a temporary folder and returns the
// loaded table by value.
mLanguage languageOf(const QString& text) {
    TempDir dir;
    QByteArray bytes = ravizo::client::toUtf8Bytes(text);
    ravizo::client::packBytes(bytes);
    writeFile(dir / "t.lng", bytes.toStdString());
    mLanguage language;
    EXPECT_TRUE(language.inputLanguage(QString::fromStdString(dir / "t.lng")));
    return language;
}

// Creates a control of the given type showing text, parented to parent, and gives it the object
// name that the language table is matched against.
template <typename Control>
Control* add(QWidget* parent, const char* name, const QString& text) {
    auto* control = new Control(text, parent);
    control->setObjectName(name);
    return control;
}

// A login-like window: every kind of control, a nested one, a control array, a child
// dialog with a control of a name this window also uses, and a popup menu.
struct LoginWindow {
    LoginWindow() {
        window.setObjectName("Login");
        window.setWindowTitle("built-in title");
        frame = add<QGroupBox>(&window, "Frame1", "用户登录");
        label = add<QLabel>(frame, "Label1", "用  户  名:");
        text = add<QLineEdit>(&window, "Text1", "typed name");
        button = add<QPushButton>(&window, "Command1", "登      陆");
        check = add<QCheckBox>(&window, "Check1", "check");
        option = add<QRadioButton>(&window, "Option1", "option");
        // Two controls share the name Label2, the second nested inside the frame, and both must
        // receive the same entry.
        array[0] = add<QLabel>(&window, "Label2", "one");
        array[1] = add<QLabel>(frame, "Label2", "two");
        emptyEntry = add<QLabel>(&window, "Label3", "kept: empty entry");
        noEntry = add<QLabel>(&window, "Label4", "kept: no entry");
        // This label has no object name, so the "=..." entry with an empty key must not reach it.
        unnamed = new QLabel("kept: no name", &window);
        list = new QListWidget(&window);
        list->setObjectName("List1");
        list->addItem("item");
        // The dialog is a child of window but a window of its own, so relabelling window skips it
        // and its Command1.
        dialog = new QDialog(&window);
        dialog->setObjectName("SetPass");
        dialogButton = add<QPushButton>(dialog, "Command1", "确定");
        menu = new QMenu("刷新", &window);
        menu->setObjectName("menua2");
    }
    QWidget window;
    QGroupBox* frame;
    QLabel *label, *emptyEntry, *noEntry, *unnamed, *array[2];
    QLineEdit* text;
    QPushButton *button, *dialogButton;
    QCheckBox* check;
    QRadioButton* option;
    QListWidget* list;
    QDialog* dialog;
    QMenu* menu;
};

// The entries for Text1, List1, menua2 and the empty key exist only to show they are not applied.
// Label3's entry has an empty value.
const char* const kLanguage =
    "[Login]\r\n"
    "Caption=Personal Disk Login\r\n"
    "Frame1=User login\r\n"
    "Label1=User name:\r\n"
    "Text1=not for text boxes\r\n"
    "Command1=Log in\r\n"
    "Check1=Remember me\r\n"
    "Option1=Pick me\r\n"
    "Label2=array\r\n"
    "Label3=\r\n"
    "List1=not for lists\r\n"
    "menua2=not for menus\r\n"
    "=not for unnamed controls\r\n"
    "[SetPass]\r\n"
    "Caption=Change password\r\n";

TEST(SetLanguage, RelabelsLabelsButtonsBoxesAndFramesByName) {
    const mLanguage language = languageOf(kLanguage);
    LoginWindow w;
    language.setLanguage(&w.window);

    EXPECT_EQ(w.window.windowTitle(), "Personal Disk Login");
    EXPECT_EQ(w.frame->title(), "User login");
    EXPECT_EQ(w.label->text(), "User name:");
    EXPECT_EQ(w.button->text(), "Log in");
    EXPECT_EQ(w.check->text(), "Remember me");
    EXPECT_EQ(w.option->text(), "Pick me");
    EXPECT_EQ(w.array[0]->text(), "array");
    EXPECT_EQ(w.array[1]->text(), "array");
    // Everything else keeps its built-in text.
    EXPECT_EQ(w.text->text(), "typed name");
    EXPECT_EQ(w.list->item(0)->text(), "item");
    EXPECT_EQ(w.menu->title(), "刷新");
    EXPECT_EQ(w.emptyEntry->text(), "kept: empty entry");
    EXPECT_EQ(w.noEntry->text(), "kept: no entry");
    EXPECT_EQ(w.unnamed->text(), "kept: no name");
    // A child window belongs to its own section.
    EXPECT_EQ(w.dialog->windowTitle(), "");
    EXPECT_EQ(w.dialogButton->text(), "确定");
    // Relabelling the dialog itself reads its SetPass section. Only the title changes, because
    // SetPass has no Command1.
    language.setLanguage(w.dialog);
    EXPECT_EQ(w.dialog->windowTitle(), "Change password");
    EXPECT_EQ(w.dialogButton->text(), "确定");
}

TEST(SetLanguage, WindowsWithoutSectionOrCaptionKeepTheirTexts) {
    const mLanguage language = languageOf(
        "[Mavrel]\r\n"
        "Caption=\r\n"
        "Command1=New folder\r\n");
    LoginWindow w;
    language.setLanguage(&w.window);  // no Login section
    // Without a Login section nothing is relabelled, not even the frame or the button.
    EXPECT_EQ(w.window.windowTitle(), "built-in title");
    EXPECT_EQ(w.button->text(), "登      陆");
    EXPECT_EQ(w.frame->title(), "用户登录");

    // Renaming the window changes which section the next call reads.
    w.window.setObjectName("Mavrel");
    language.setLanguage(&w.window);  // an empty Caption keeps the title
    EXPECT_EQ(w.window.windowTitle(), "built-in title");
    EXPECT_EQ(w.button->text(), "New folder");

    // A null window is accepted and has no effect.
    language.setLanguage(nullptr);
    mLanguage().setLanguage(&w.window);  // an empty table changes nothing
    // Command1 still shows the Mavrel text, so neither call above touched it.
    EXPECT_EQ(w.button->text(), "New folder");
}

}  // namespace
