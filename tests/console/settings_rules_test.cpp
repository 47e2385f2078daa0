// The console refuses to save what the real engine refuses at start, and says why; the
// engine's line names the key and what is wrong with the value.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>

#include "common/profile.h"
#include "console/settings_window.h"
#include "console_test_support.h"
#include "support/engine_process.h"

namespace ravizo::console {
namespace {

using namespace Qt::StringLiterals;
using testing::answerNextModal;
using testing::EngineProcess;
using testing::EngineRunningTable;
using testing::readFile;
using testing::request;

struct Values {
    std::string rootDir = "{root}", diskSize = "512", autoClear = "30";
};

// Fills the form, clicks "保存" and returns the message box's text.
QString saveThrough(SettingsWindow& window, const Values& v, const std::string& root) {
    std::string rootDir = v.rootDir;
    if (rootDir == "{root}") rootDir = root;
    window.findChild<QLineEdit*>(u"rootDirEdit"_s)->setText(QString::fromStdString(rootDir));
    window.findChild<QComboBox*>(u"diskSizeCombo"_s)
        ->setEditText(QString::fromStdString(v.diskSize));
    window.findChild<QComboBox*>(u"autoClearCombo"_s)
        ->setEditText(QString::fromStdString(v.autoClear));
    QString seen;
    answerNextModal([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            seen = box->text();
            box->accept();
        }
    });
    window.findChild<QPushButton*>(u"saveButton"_s)->click();
    return seen;
}

std::string settingsOf(const Values& v) {
    return "[SYSTEM]\r\nROOTDIR=" + v.rootDir + "\r\nDISKSIZE=" + v.diskSize +
           "\r\nAUTOCLEAR=" + v.autoClear + "\r\n";
}

TEST(SettingsRules, TheConsoleSavesOnlyWhatTheEngineRunsOnAndBothSayWhatIsWrong) {
    struct Case {
        Values values;
        QString consoleText;
        const char* key;     // named in the engine's line
        const char* reason;  // the engine's words for what is wrong
    } cases[] = {
        {{"D:\\Corvane\\"}, u"保存失败: 存储路径不能是盘符路径"_s, "ROOTDIR",
         "\"D:\\Corvane\\\" is a Windows drive path"},
        {{"store"}, u"保存失败: 存储路径必须是绝对路径"_s, "ROOTDIR",
         "\"store\" is a relative path"},
        {{"/"}, u"保存失败: 存储路径不能是根目录"_s, "ROOTDIR", "names the file-system root"},
        {{"/srv/a\x01z"}, u"保存失败: 存储路径含有控制字符"_s, "ROOTDIR",
         "\"/srv/a\\x01z\" contains control characters"},
        {{" "}, u"存储路径不能为空"_s, "ROOTDIR", "empty or missing"},
        {{"{root}", "lots"}, u"保存失败: 个人磁盘空间大小必须是数字"_s, "DISKSIZE",
         "\"lots\" is not a number of megabytes"},
        {{"{root}", "512MB"}, u"保存失败: 个人磁盘空间大小必须是数字"_s, "DISKSIZE",
         "\"512MB\" is not a number"},
        {{"{root}", ""}, u"保存失败: 个人磁盘空间大小必须是数字"_s, "DISKSIZE", "empty"},
        {{"{root}", "99999999999"}, u"保存失败: 个人磁盘空间大小超出范围"_s, "DISKSIZE",
         "above the largest value"},
        {{"{root}", "512", "-1"}, u"保存失败: 自动清理天数必须是数字"_s, "AUTOCLEAR",
         "\"-1\" is not a number of days"},
        {{"{root}", "512", "1e3"}, u"保存失败: 自动清理天数必须是数字"_s, "AUTOCLEAR",
         "\"1e3\" is not a number"},
    };
    for (const Case& c : cases) {
        const std::string label = settingsOf(c.values);
        EngineProcess engine(settingsOf(Values{}));
        const std::string before = readFile(engine.settingsPath());
        EngineRunningTable processes;
        SettingsWindow window(QString::fromStdString(engine.folder()), processes);
        window.start(/*trayAvailable=*/true);
        EXPECT_EQ(saveThrough(window, c.values, engine.storageRoot()), c.consoleText) << label;
        EXPECT_EQ(readFile(engine.settingsPath()), before) << label << "nothing is written";

        // What the console refused, written anyway: the engine will not start on it.
        EngineProcess refused(label);
        EXPECT_EQ(refused.runToExit(), 2) << label;
        const std::string err = refused.errorOutput();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind(std::string("Corvane: ") + c.key + " in section [SYSTEM] of ", 0),
                  0u) << err;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        if (std::string_view(c.reason).find("empty") == std::string_view::npos) {
            EXPECT_EQ(err.find("empty"), std::string::npos) << err;
        }
    }

    // What the rules let through, the engine runs on.
    EngineProcess engine(settingsOf(Values{}));
    EngineRunningTable processes;
    SettingsWindow window(QString::fromStdString(engine.folder()), processes);
    window.start(/*trayAvailable=*/true);
    // Blanks around a value are dropped when the file is read; decimals are rounded.
    const QString text =
        saveThrough(window, {" " + engine.storageRoot() + "new", " 100.7 ", "2.5"}, "");
    EXPECT_EQ(text, u"保存成功"_s);
    EXPECT_EQ(profile::get(engine.settingsPath(), "SYSTEM", "DISKSIZE"), "100.7");
    ASSERT_TRUE(engine.start()) << engine.errorOutput();
    EXPECT_EQ(request("diskinfo"), "diskinfo|101|2");
    EXPECT_TRUE(std::filesystem::is_directory(engine.storageRoot() + "new"));
}

}  // namespace
}  // namespace ravizo::console
