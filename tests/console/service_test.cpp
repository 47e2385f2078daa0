// The console on a packaged install: a service file beside it names the engine's unit, and a
// stand-in `systemctl` on PATH records what it is asked and keeps the unit's state in a file.
// The folder also holds a startable engine, which the console must never start itself.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "console/engine_supervisor.h"
#include "console/service_control.h"
#include "console/settings_window.h"
#include "console_test_support.h"
#include "support/engine_process.h"
#include "support/folder_processes.h"
#include "support/temp_dir.h"

namespace ravizo::console {
namespace {

using namespace Qt::StringLiterals;
using testing::engineBinary;
using testing::FolderProcessTable;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

constexpr const char* kUnit = "ravizo-engine.service";

// Records each call's arguments as one line; "is-active" answers from the state file (or never,
// with a "hang" file), "start" and "stop" change it unless a "deny" file says the caller may not.
constexpr const char* kFakeSystemctl = R"(#!/bin/sh
dir=$(dirname "$0")
printf '%s\n' "$*" >>"$dir/calls"
[ "$1" = --no-ask-password ] && shift
case "$1" in
is-active)
    [ -e "$dir/hang" ] && exec sleep 120
    state=$(cat "$dir/state")
    echo "$state"
    [ "$state" = active ]
    exit $? ;;
start|stop)
    if [ -e "$dir/deny" ]; then
        echo "Failed to $1 $2: Access denied" >&2
        exit 4
    fi
    [ "$1" = start ] && echo active >"$dir/state" || echo inactive >"$dir/state" ;;
esac
)";

QString marker(QStringView m) { return m.trimmed().toString(); }
QString reason(const QString& text) { return kReasonPrefix.toString() + text; }

// Each line that starts with a time text, reduced to its marker; other lines as they are.
QStringList shown(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines) {
        for (const QString& part : line.split(u"\r\n"_s, Qt::SkipEmptyParts)) {
            bool known = false;
            for (QStringView m : {kEngineLoadedMarker, kEngineLoadingMarker, kEngineFailedMarker,
                                  kEngineStoppedMarker})
                if (part.endsWith(m)) {
                    out << marker(m);
                    known = true;
                }
            if (!known) out << part;
        }
    }
    return out;
}

class ServiceTest : public ::testing::Test {
protected:
    ServiceTest() : processes_(folder_.path()) {
        std::filesystem::copy_file(engineBinary(), folder_ / "Corvane");
        writeFile(folder_ / "Data/MavrelData.ini",
                  "[SYSTEM]\r\nROOTDIR=" + (folder_ / "storage/") + "\r\nDISKSIZE=512\r\n");
        writeFile(folder_ / "engine.service", std::string(kUnit) + "\n");
        writeFile(bin_ / "systemctl", kFakeSystemctl);
        std::filesystem::permissions(bin_ / "systemctl", std::filesystem::perms::owner_all);
        writeFile(bin_ / "state", "inactive\n");
        path_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(bin_.path()) + ":" + path_);
    }
    ~ServiceTest() override { qputenv("PATH", path_); }

    std::unique_ptr<SettingsWindow> openConsole() {
        auto window =
            std::make_unique<SettingsWindow>(QString::fromStdString(folder_.path()), processes_);
        service_ = window->findChild<ServiceControl*>();
        EXPECT_NE(service_, nullptr);
        EXPECT_EQ(window->findChild<EngineSupervisor*>(), nullptr);
        if (!service_) return window;
        service_->setPassInterval(100);
        QObject::connect(service_, &ServiceControl::lineLogged,
                         [this](const QString& line) { lines_ << line; });
        states_ = std::make_unique<QSignalSpy>(service_, &ServiceControl::stateLogged);
        window->start(/*trayAvailable=*/true);
        return window;
    }

    // Waits for the next state the console logs.
    QString nextState() {
        const qsizetype before = seen_;
        if (states_->size() == before && !states_->wait(20000)) return u"(none)"_s;
        ++seen_;
        return states_->at(before).front().toString();
    }

    QAction* item(SettingsWindow& window, const QString& text) {
        for (QAction* a : window.findChild<QMenu*>(u"settingsMenu"_s)->actions())
            if (a->text() == text) return a;
        ADD_FAILURE() << "no menu item " << text.toStdString();
        return nullptr;
    }

    std::string calls() const {
        return std::filesystem::exists(bin_ / "calls") ? readFile(bin_ / "calls") : "";
    }

    TempDir folder_;
    TempDir bin_;
    FolderProcessTable processes_;
    QByteArray path_;
    ServiceControl* service_ = nullptr;
    QStringList lines_;
    std::unique_ptr<QSignalSpy> states_;
    qsizetype seen_ = 0;
};

TEST_F(ServiceTest, TheMenuStartsAndStopsTheServiceAndNoEngineOfItsOwnEverRuns) {
    auto window = openConsole();
    ASSERT_TRUE(service_);
    QStringList menu;
    for (QAction* a : window->findChild<QMenu*>(u"settingsMenu"_s)->actions()) menu << a->text();
    EXPECT_EQ(menu, QStringList({u"个人磁盘设置"_s, u"启动服务"_s, u"停止服务"_s, u"退出"_s}));

    EXPECT_EQ(nextState(), u"inactive"_s);
    EXPECT_EQ(shown(lines_), QStringList{marker(kEngineStoppedMarker)});
    EXPECT_EQ(calls(), "is-active ravizo-engine.service\n");
    EXPECT_TRUE(processes_.list().empty()) << "a stopped service is not replaced by an engine";

    item(*window, u"启动服务"_s)->trigger();
    EXPECT_EQ(nextState(), u"active"_s);
    item(*window, u"停止服务"_s)->trigger();
    EXPECT_EQ(nextState(), u"inactive"_s);
    EXPECT_EQ(shown(lines_), QStringList({marker(kEngineStoppedMarker),
                                         marker(kEngineLoadingMarker),
                                         marker(kEngineLoadedMarker),
                                         marker(kEngineStoppedMarker)}));
    EXPECT_EQ(calls(),
              "is-active ravizo-engine.service\n"
              "--no-ask-password start ravizo-engine.service\n"
              "is-active ravizo-engine.service\n"
              "--no-ask-password stop ravizo-engine.service\n"
              "is-active ravizo-engine.service\n");
    const QString log = window->findChild<QPlainTextEdit*>(u"logEdit"_s)->toPlainText();
    EXPECT_EQ(log.count(u'\n'), 4) << log.toStdString();

    // "退出" ends the console only: the service is neither asked to stop nor replaced.
    writeFile(bin_ / "state", "active\n");
    const std::string before = calls();
    QTimer::singleShot(0, item(*window, u"退出"_s), &QAction::trigger);
    QTimer guard;
    guard.callOnTimeout([] { QCoreApplication::exit(99); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window->findChild<QSystemTrayIcon*>()->isVisible());
    EXPECT_EQ(calls(), before);
    EXPECT_TRUE(processes_.list().empty());
}

TEST_F(ServiceTest, ARefusedStartIsLoggedWithSystemctlsReasonAndTheStateAfterIt) {
    writeFile(bin_ / "deny", "");
    auto window = openConsole();
    ASSERT_TRUE(service_);
    EXPECT_EQ(nextState(), u"inactive"_s);
    item(*window, u"启动服务"_s)->trigger();
    EXPECT_EQ(nextState(), u"inactive"_s);
    EXPECT_EQ(shown(lines_),
              QStringList({marker(kEngineStoppedMarker),
                           marker(kEngineLoadingMarker),
                           marker(kEngineFailedMarker),
                           reason(u"Failed to start ravizo-engine.service: Access denied"_s),
                           marker(kEngineStoppedMarker)}));
    EXPECT_TRUE(processes_.list().empty());
}

// Every answer systemctl can give at the console's start, as the log shows it; a starting
// unit is asked again until it settles.
TEST_F(ServiceTest, EachStateAtStartIsLoggedWithItsMarker) {
    struct Case {
        const char* state;
        QStringList shown;
    } cases[] = {
        {"active\n", {marker(kEngineLoadedMarker)}},
        {"failed\n", {marker(kEngineFailedMarker), reason(u"ravizo-engine.service failed"_s)}},
        {"activating\n",
         {marker(kEngineLoadingMarker), marker(kEngineLoadingMarker),
          marker(kEngineLoadingMarker), marker(kEngineLoadingMarker),
          marker(kEngineFailedMarker),
          reason(u"ravizo-engine.service activating"_s)}},
    };
    for (const Case& c : cases) {
        writeFile(bin_ / "state", c.state);
        lines_.clear();
        seen_ = 0;
        auto window = openConsole();
        ASSERT_TRUE(service_);
        nextState();
        EXPECT_EQ(shown(lines_), c.shown) << c.state;
        EXPECT_TRUE(processes_.list().empty()) << c.state;
    }
}

// A systemctl that never answers is ended at its time limit, and the menu works again after.
TEST_F(ServiceTest, ASystemctlThatNeverAnswersIsEndedAtItsTimeLimit) {
    writeFile(bin_ / "hang", "");
    auto window = openConsole();
    ASSERT_TRUE(service_);
    EXPECT_TRUE(service_->isBusy());
    EXPECT_FALSE(item(*window, u"启动服务"_s)->isEnabled());
    EXPECT_EQ(nextState(), u""_s);
    EXPECT_EQ(shown(lines_),
              QStringList({marker(kEngineFailedMarker), reason(u"systemctl 超时未答"_s)}));
    EXPECT_FALSE(service_->isBusy());
    EXPECT_TRUE(item(*window, u"启动服务"_s)->isEnabled());

    std::filesystem::remove(bin_ / "hang");
    item(*window, u"启动服务"_s)->trigger();
    EXPECT_EQ(nextState(), u"active"_s);
}

// The program itself, as the package installs it: it finds the service file beside its own
// executable and asks systemctl instead of starting the engine lying there.
TEST_F(ServiceTest, TheInstalledConsoleAsksTheServiceAndLeavesTheEngineAlone) {
    std::filesystem::copy_file(SERVER_CONSOLE, folder_ / "ServerConsole");
    ASSERT_TRUE(processes_.startDetached(folder_ / "ServerConsole", 1000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !calls().empty(); }, 20000));
    EXPECT_EQ(calls(), "is-active ravizo-engine.service\n");
    const auto running = processes_.list();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].name, "ServerConsole");
}

// A service file that names no unit still keeps the console from starting an engine.
TEST_F(ServiceTest, AServiceFileWithoutAUnitNameStartsNothing) {
    for (const char* content : {"", "--force\n", "ravizo-engine.service other.service\n"}) {
        writeFile(folder_ / "engine.service", content);
        lines_.clear();
        seen_ = 0;
        auto window = openConsole();
        ASSERT_TRUE(service_);
        EXPECT_EQ(nextState(), u""_s) << content;
        EXPECT_EQ(shown(lines_), QStringList({marker(kEngineFailedMarker),
                                             reason(u"engine.service 未写明服务名"_s)}))
            << content;
        EXPECT_EQ(calls(), "") << content;
        EXPECT_TRUE(processes_.list().empty()) << content;
    }
}

}  // namespace
}  // namespace ravizo::console
