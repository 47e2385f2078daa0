// The settings window over a scratch program folder, on a machine where the folder's engine
// already runs (a fake table, the site's lock held by the test), so only the window's own
// behaviour is at stake here.
#include "console/settings_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <filesystem>
#include <memory>

#include "console_test_support.h"
#include "support/temp_dir.h"

namespace ravizo::console {
namespace {

using namespace Qt::StringLiterals;
using testing::answerNextModal;
using testing::EngineRunningTable;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Fixture giving each test a scratch program folder and a process table built on that folder's
// path; processes_ must stay declared after dir_, because members are constructed in declaration
// order and the table needs the folder's path.
class SettingsWindowTest : public ::testing::Test {
protected:
    // The settings file sits under Data in the program folder, so a test that writes it before
    // open() decides what the window loads.
    std::string settingsPath() const { return dir_ / "Data/MavrelData.ini"; }

    // The window reads the settings and checks the engine inside start(), so each call builds a
    // fresh window that loads the file as it is at that moment.
    std::unique_ptr<SettingsWindow> open(bool trayAvailable = true) {
        auto window =
            std::make_unique<SettingsWindow>(QString::fromStdString(dir_.path()), processes_);
        window->start(trayAvailable);
        return window;
    }

    template <typename T>
    static T* child(const SettingsWindow& window, const char* name) {
        // Looks the widget up by object name; EXPECT_NE only records a failure and still returns
        // null, so callers that go on must guard or accept a crash on a renamed widget.
        T* found = window.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Matches on the visible text of the tray menu's actions and returns the first hit; an absent
    // item fails the test and yields null.
    static QAction* menuItem(const SettingsWindow& window, const QString& text) {
        for (QAction* a : child<QMenu>(window, "settingsMenu")->actions())
            if (a->text() == text) return a;
        ADD_FAILURE() << "no menu item " << text.toStdString();
        return nullptr;
    }

    // Clicks "保存" and answers its message box; returns "title|text" of the box.
    static QString save(SettingsWindow& window) {
        QString seen;
        // The handler is installed before the click because the message box runs modally inside
        // click() and would block the test until it is answered.
        answerNextModal([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            // Any other modal that shows up is left alone, so seen stays empty and the caller's
            // comparison fails.
            if (!box) return;
            seen = box->windowTitle() + u"|"_s + box->text();
            box->accept();
        });
        child<QPushButton>(window, "saveButton")->click();
        return seen;
    }

    // The test holds the site's lock through this folder, so the window treats the engine as
    // already running.
    TempDir dir_;
    EngineRunningTable processes_{dir_.path()};
};

// With a tray available, start() leaves the window hidden, and it is first shown only through the
// menu.
TEST_F(SettingsWindowTest, StartsInTheTrayWithTheFormAndMenu) {
    auto window = open();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), u"个人磁盘设置"_s);
    EXPECT_EQ(window->geometry(), QRect(50, 50, 397, 402));

    struct Control {
        const char* name;
        QRect place;
        QString text;
    } controls[] = {
        {"logEdit", {5, 8, 384, 136}, {}},
        {"settingsGroup", {3, 150, 384, 224}, {}},
        {"diskSizeLabel", {24, 180, 120, 32}, u"个人磁盘空间大小:"_s},
        {"diskSizeCombo", {136, 188, 100, 20}, {}},
        {"diskSizeUnitLabel", {246, 182, 100, 24}, u"MB"_s},
        {"rootDirLabel", {24, 220, 112, 32}, u"个人磁盘存储路径:"_s},
        {"rootDirEdit", {136, 228, 152, 20}, {}},
        {"browseButton", {304, 224, 64, 24}, u"浏览"_s},
        {"autoClearLabel", {24, 268, 56, 32}, u"自动清理:"_s},
        {"autoClearCombo", {88, 276, 48, 20}, {}},
        {"autoClearHintLabel", {144, 268, 216, 32}, u"天未登录到账户数据,0天则为不清理"_s},
        {"saveButton", {152, 329, 80, 32}, u"保存"_s},
    };
    // A missing control has already failed in child(), so it is skipped rather than dereferenced.
    for (const Control& c : controls) {
        QWidget* w = child<QWidget>(*window, c.name);
        if (!w) continue;
        EXPECT_EQ(w->geometry(), c.place) << c.name;
        // Only labels and buttons contribute text, so edits, combos and the group box are expected
        // to have an empty text.
        QString text;
        if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
        if (auto* button = qobject_cast<QPushButton*>(w)) text = button->text();
        EXPECT_EQ(text, c.text) << c.name;
    }

    auto items = [](const QComboBox* combo) {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i) list << combo->itemText(i);
        return list;
    };
    auto* diskSize = child<QComboBox>(*window, "diskSizeCombo");
    auto* autoClear = child<QComboBox>(*window, "autoClearCombo");
    EXPECT_EQ(items(diskSize), QStringList({"128", "512", "1024"}));
    EXPECT_EQ(items(autoClear), QStringList({"0", "30", "60", "90", "180"}));
    EXPECT_TRUE(diskSize->isEditable());
    EXPECT_TRUE(autoClear->isEditable());

    auto* menu = child<QMenu>(*window, "settingsMenu");
    EXPECT_EQ(menu->title(), u"设置"_s);
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[0]->text(), u"个人磁盘设置"_s);
    EXPECT_EQ(menu->actions()[1]->text(), u"退出"_s);
    EXPECT_TRUE(window->menuBar()->actions().contains(menu->menuAction()));
    auto* tray = window->findChild<QSystemTrayIcon*>();
    ASSERT_NE(tray, nullptr);
    EXPECT_EQ(tray->toolTip(), u"个人磁盘"_s);
    EXPECT_EQ(tray->contextMenu(), menu);
    EXPECT_FALSE(tray->icon().isNull());

    // The engine runs already: one line, nothing started.
    const QString log = child<QPlainTextEdit>(*window, "logEdit")->toPlainText();
    // Exactly one newline together with the loaded marker at the end means the log holds a single
    // line, with no starting line before it.
    EXPECT_TRUE(log.endsWith(kEngineLoadedMarker.toString() + u"\n"_s)) << log.toStdString();
    EXPECT_EQ(log.count(u'\n'), 1);
    // An engine that already holds the lock is not started again.
    EXPECT_TRUE(processes_.started.empty());
}

// The [ALICE] section must come through a save untouched, since only the three keys under SYSTEM
// are rewritten.
TEST_F(SettingsWindowTest, LoadsTheThreeKeysAndSavesThemExactlyAsShown) {
    writeFile(settingsPath(),
              "[SYSTEM]\r\nROOTDIR=/srv/disk/\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n"
              "[ALICE]\r\nPASSWORD=x\r\n");
    auto window = open();
    auto* rootDir = child<QLineEdit>(*window, "rootDirEdit");
    auto* diskSize = child<QComboBox>(*window, "diskSizeCombo");
    auto* autoClear = child<QComboBox>(*window, "autoClearCombo");
    EXPECT_EQ(rootDir->text(), u"/srv/disk/"_s);
    EXPECT_EQ(diskSize->currentText(), u"512"_s);
    EXPECT_EQ(autoClear->currentText(), u"30"_s);

    menuItem(*window, u"个人磁盘设置"_s)->trigger();
    ASSERT_TRUE(window->isVisible());
    rootDir->setText(u"/data/网盘 root"_s);  // no separator added
    // The leading blank is written to the file as typed, and the reopened window shows "2048.5",
    // so trimming happens when the file is read, not when it is saved.
    diskSize->setEditText(u" 2048.5"_s);     // typed, not one of the presets
    autoClear->setEditText(u"45"_s);
    EXPECT_EQ(save(*window), u"信息：|保存成功"_s);
    // A successful save hides the window again while a tray exists.
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(readFile(settingsPath()),
              "[SYSTEM]\r\nROOTDIR=/data/网盘 root\r\nDISKSIZE= 2048.5\r\nAUTOCLEAR=45\r\n"
              "[ALICE]\r\nPASSWORD=x\r\n");

    auto reopened = open();
    EXPECT_EQ(child<QLineEdit>(*reopened, "rootDirEdit")->text(), u"/data/网盘 root"_s);
    EXPECT_EQ(child<QComboBox>(*reopened, "diskSizeCombo")->currentText(), u"2048.5"_s);
    EXPECT_EQ(child<QComboBox>(*reopened, "autoClearCombo")->currentText(), u"45"_s);
}

TEST_F(SettingsWindowTest, WithoutASettingsFileShowsEmptyTextsAndSavesAFreshOne) {
    auto window = open();
    // The window has already loaded by this point, and Data held only the lock file, so the boxes
    // are empty and the save must create Data itself.
    std::filesystem::remove_all(dir_ / "Data");  // only the engine's lock file was there
    auto* rootDir = child<QLineEdit>(*window, "rootDirEdit");
    EXPECT_EQ(rootDir->text(), u""_s);  // not "D:\Corvane\"
    EXPECT_EQ(child<QComboBox>(*window, "diskSizeCombo")->currentText(), u""_s);
    EXPECT_EQ(child<QComboBox>(*window, "autoClearCombo")->currentText(), u""_s);

    // An empty path is refused and nothing is written; the window stays for a correction.
    menuItem(*window, u"个人磁盘设置"_s)->trigger();
    // A path of blanks is refused like an empty one, so the path is trimmed before the emptiness
    // check.
    for (const QString& empty : {u""_s, u"   "_s}) {
        rootDir->setText(empty);
        EXPECT_EQ(save(*window), u"信息：|存储路径不能为空"_s);
        EXPECT_FALSE(std::filesystem::exists(settingsPath()));
        EXPECT_TRUE(window->isVisible());
    }
    rootDir->setText(u"/srv/disk/"_s);
    child<QComboBox>(*window, "diskSizeCombo")->setEditText(u"512"_s);
    child<QComboBox>(*window, "autoClearCombo")->setEditText(u"0"_s);
    EXPECT_EQ(save(*window), u"信息：|保存成功"_s);  // "Data" did not exist either
    EXPECT_EQ(readFile(settingsPath()),
              "[SYSTEM]\r\nROOTDIR=/srv/disk/\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n");
}

TEST_F(SettingsWindowTest, ASaveThatFailsSaysSoAndKeepsTheWindowOpen) {
    // A directory at the file's path makes the write fail without any change to permissions.
    std::filesystem::create_directories(settingsPath());  // a folder stands in the file's way
    auto window = open();
    menuItem(*window, u"个人磁盘设置"_s)->trigger();
    child<QLineEdit>(*window, "rootDirEdit")->setText(u"/srv/disk/"_s);
    child<QComboBox>(*window, "diskSizeCombo")->setEditText(u"512"_s);
    child<QComboBox>(*window, "autoClearCombo")->setEditText(u"30"_s);
    EXPECT_EQ(save(*window), u"信息：|保存失败"_s);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SettingsWindowTest, BrowsingFillsThePathBoxOrKeepsItWhenCancelled) {
    writeFile(settingsPath(), "[SYSTEM]\r\nROOTDIR=/srv/disk/\r\n");
    const std::string chosen = dir_ / "chosen store";
    std::filesystem::create_directories(chosen);
    struct Case {
        bool accept;
        QString expected;
    } cases[] = {
        {true, QString::fromStdString(chosen)},
        {false, u"/before/"_s},
    };
    auto window = open();
    auto* rootDir = child<QLineEdit>(*window, "rootDirEdit");
    // The box is reset before each case so that a cancelled dialog can be told apart from one that
    // returns the same text.
    for (const Case& c : cases) {
        rootDir->setText(u"/before/"_s);
        QString title;
        answerNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog) return;
            title = dialog->windowTitle();
            if (c.accept) {
                dialog->setDirectory(QString::fromStdString(chosen));
                // Accepting after setDirectory makes the dialog return the folder that was set,
                // and that folder then replaces the text.
                static_cast<QDialog*>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
        child<QPushButton>(*window, "browseButton")->click();
        EXPECT_EQ(title, u"请选择一个文件夹"_s);
        EXPECT_EQ(rootDir->text(), c.expected);
    }
    EXPECT_EQ(readFile(settingsPath()), "[SYSTEM]\r\nROOTDIR=/srv/disk/\r\n")
        << "nothing is written before 保存";
}

TEST_F(SettingsWindowTest, ClosingHidesAndReopeningShowsTheValuesAsLastEdited) {
    writeFile(settingsPath(), "[SYSTEM]\r\nROOTDIR=/srv/disk/\r\nDISKSIZE=512\r\n");
    auto window = open();
    QAction* show = menuItem(*window, u"个人磁盘设置"_s);
    show->trigger();
    child<QLineEdit>(*window, "rootDirEdit")->setText(u"/edited/"_s);
    child<QComboBox>(*window, "diskSizeCombo")->setEditText(u"1024"_s);

    // close() returns false because the close event is ignored; the window is hidden instead.
    EXPECT_TRUE(window->close() == false);  // refused: the console keeps running
    EXPECT_FALSE(window->isVisible());
    // The file changes on disk while the window is hidden, and showing it again keeps the edited
    // texts, so the menu item does not reload the settings.
    writeFile(settingsPath(), "[SYSTEM]\r\nROOTDIR=/changed/on/disk/\r\nDISKSIZE=128\r\n");

    show->trigger();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(child<QLineEdit>(*window, "rootDirEdit")->text(), u"/edited/"_s);
    EXPECT_EQ(child<QComboBox>(*window, "diskSizeCombo")->currentText(), u"1024"_s);
}

TEST_F(SettingsWindowTest, WithoutATrayTheWindowShowsAndIsMinimisedInsteadOfHidden) {
    auto window = open(/*trayAvailable=*/false);
    EXPECT_TRUE(window->isVisible());
    window->close();
    // Without a tray there is nowhere to hide to, so closing minimises the window instead.
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isMinimized());
    child<QLineEdit>(*window, "rootDirEdit")->setText(u"/srv/disk/"_s);
    child<QComboBox>(*window, "diskSizeCombo")->setEditText(u"512"_s);
    child<QComboBox>(*window, "autoClearCombo")->setEditText(u"30"_s);
    EXPECT_EQ(save(*window), u"信息：|保存成功"_s);
    // Unlike the tray case, a successful save leaves the window shown here.
    EXPECT_TRUE(window->isVisible());
}

TEST_F(SettingsWindowTest, QuitEndsTheEngineAndTheConsoleWithExitCodeZero) {
    auto window = open();
    // The trigger is queued so that it runs inside exec(); a direct call would quit before any
    // event loop exists.
    QTimer::singleShot(0, menuItem(*window, u"退出"_s), &QAction::trigger);
    QTimer guard;
    // If quitting hangs, the guard ends exec() with 99 after 10 s, so the test fails instead of
    // blocking.
    guard.callOnTimeout([] { QCoreApplication::exit(99); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    // The folder's engine only, not another site's Corvane (42).
    EXPECT_EQ(processes_.terminated, std::vector<std::int64_t>{getpid()});
    // Quitting also hides the tray icon, so no icon is left behind once the console ends.
    EXPECT_FALSE(window->findChild<QSystemTrayIcon*>()->isVisible());
}

}  // namespace
}  // namespace ravizo::console
