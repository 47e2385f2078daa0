// The console supervising the real engine binary in a scratch program folder. Only
// programs started from that folder are visible to the console, so engines of other test
// runs on the machine are neither found nor ended.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <filesystem>

#include "common/net.h"
#include "common/ports.h"
#include "console/engine_supervisor.h"
#include "console/settings_window.h"
#include "console_test_support.h"
#include "support/engine_process.h"
#include "support/folder_processes.h"

namespace ravizo::console {
namespace {

using namespace Qt::StringLiterals;
using testing::engineBinary;
using testing::EngineProcess;
using testing::FolderProcessTable;
using testing::markersOf;
using testing::request;

constexpr const char* kSettings = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n";

// The engine's answer to "diskinfo". A request sent before it binds is lost, so it is
// asked again until it answers or 10 s have passed.
std::optional<std::string> diskInfo() {
    std::optional<std::string> reply;
    for (int i = 0; i < 50 && !reply; ++i) reply = request("diskinfo", 200);
    return reply;
}

class SupervisionTest : public ::testing::Test {
protected:
    SupervisionTest() : processes_(engine_.folder()) {}

    // The folder holds "Corvane" from the start; other names are further copies.
    std::string place(const std::string& name) {
        const std::string path = engine_.folder() + "/" + name;
        if (!std::filesystem::exists(path)) std::filesystem::copy_file(engineBinary(), path);
        return std::filesystem::canonical(path).string();
    }

    // Starts an engine copy and waits until it serves (or, for a second copy, runs).
    void launch(const std::string& name, std::size_t runningAfter) {
        ASSERT_TRUE(processes_.startDetached(place(name), 1000));
        ASSERT_TRUE(processes_.waitForCount(runningAfter));
        ASSERT_TRUE(diskInfo());
    }

    std::unique_ptr<SettingsWindow> openConsole() {
        auto window =
            std::make_unique<SettingsWindow>(QString::fromStdString(engine_.folder()), processes_);
        log_ = window->findChild<QPlainTextEdit*>(QStringLiteral("logEdit"));
        auto* supervisor = window->findChild<EngineSupervisor*>();
        QObject::connect(supervisor, &EngineSupervisor::lineLogged,
                         [this](const QString& line) { lines_ << line; });
        finished_ = std::make_unique<QSignalSpy>(supervisor, &EngineSupervisor::finished);
        window->start(/*trayAvailable=*/true);
        return window;
    }

    bool supervisionEnds() { return !finished_->isEmpty() || finished_->wait(15000); }

    EngineProcess engine_{kSettings};  // the program folder: settings, no engine yet
    FolderProcessTable processes_;
    QStringList lines_;
    QPlainTextEdit* log_ = nullptr;
    std::unique_ptr<QSignalSpy> finished_;
};

TEST_F(SupervisionTest, AnEngineRunningUnderAnotherCaseOfItsNameIsNotStartedAgain) {
    // "Corvane" is there and startable, yet it must stay unused.
    launch("CORVANE", 1);
    const auto before = processes_.list();

    auto window = openConsole();
    ASSERT_TRUE(supervisionEnds());
    EXPECT_TRUE(finished_->front().front().toBool());
    EXPECT_EQ(markersOf(lines_), std::vector<QStringView>{kEngineLoadedMarker});
    QTest::qWait(200);
    auto after = processes_.list();
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].id, before[0].id);
    EXPECT_EQ(after[0].name, "CORVANE");
}

// The engine exits at once with one line; the console's passes then end as they do for a
// missing engine.
TEST_F(SupervisionTest, AnEngineThatRefusesToRunIsReportedAsNotStarting) {
    struct Case {
        const char* what;
        std::string settings;
        bool holdPort;
    } cases[] = {
        {"empty ROOTDIR", "[SYSTEM]\r\nROOTDIR=\r\nDISKSIZE=512\r\n", false},
        {"port taken", kSettings, true},
    };
    for (const Case& c : cases) {
        EngineProcess folder(c.settings);
        FolderProcessTable processes(folder.folder());
        std::optional<net::UdpSocket> holder;
        if (c.holdPort) holder = net::UdpSocket::bind(kCommandPort);
        SettingsWindow window(QString::fromStdString(folder.folder()), processes);
        auto* supervisor = window.findChild<EngineSupervisor*>();
        supervisor->setPassInterval(300);
        QStringList lines;
        QObject::connect(supervisor, &EngineSupervisor::lineLogged,
                         [&](const QString& line) { lines << line; });
        QSignalSpy finished(supervisor, &EngineSupervisor::finished);
        window.start(/*trayAvailable=*/true);
        ASSERT_TRUE(finished.wait(20000)) << c.what;
        EXPECT_FALSE(finished.front().front().toBool()) << c.what;
        std::vector<QStringView> expected(EngineSupervisor::kMaxStarts, kEngineLoadingMarker);
        expected.push_back(kEngineFailedMarker);
        EXPECT_EQ(markersOf(lines), expected) << c.what;
        EXPECT_TRUE(processes.list().empty()) << c.what;
    }
}

TEST_F(SupervisionTest, AColdStartStartsTheEngineFromTheConsolesFolderAndLogsTwoLines) {
    const std::string engine = place("Corvane");
    auto window = openConsole();
    EXPECT_EQ(lines_.size(), 1);  // the re-check waits on the event loop
    ASSERT_TRUE(supervisionEnds());
    EXPECT_TRUE(finished_->front().front().toBool());
    EXPECT_EQ(markersOf(lines_),
              (std::vector<QStringView>{kEngineLoadingMarker, kEngineLoadedMarker}));
    EXPECT_EQ(log_->toPlainText(), lines_.join(QString()).replace(u"\r\n"_s, u"\n"_s));

    auto running = processes_.list();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].path, engine);
    EXPECT_EQ(diskInfo(), "diskinfo|512|30") << "it runs on the folder's settings";
}

TEST_F(SupervisionTest, QuitEndsOnlyTheFirstEngineFound) {
    launch("Corvane", 1);
    // A second process under the engine's name in another case. A second engine would end
    // at once on the taken port, so an idle program stands in for it.
    const std::string second = engine_.folder() + "/corvane";
    std::filesystem::copy_file(IDLE_PROGRAM, second);
    ASSERT_TRUE(processes_.startDetached(std::filesystem::canonical(second).string(), 1000));
    ASSERT_TRUE(processes_.waitForCount(2));
    const auto engines = processes_.list();

    auto window = openConsole();
    ASSERT_TRUE(supervisionEnds());
    QAction* quit = window->findChild<QMenu*>(QStringLiteral("settingsMenu"))->actions().at(1);
    QTimer::singleShot(0, quit, &QAction::trigger);
    QTimer guard;
    guard.callOnTimeout([] { QCoreApplication::exit(99); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(window->findChild<QSystemTrayIcon*>()->isVisible());

    ASSERT_TRUE(processes_.waitForCount(1));
    EXPECT_EQ(processes_.list()[0].id, engines[1].id);
}

}  // namespace
}  // namespace ravizo::console
