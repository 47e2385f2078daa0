// The console supervising the real engine binary in a scratch program folder. Only
// programs started from the test's own folders are visible to the console, so engines of
// other test runs on the machine are neither found nor ended even where the console errs.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <algorithm>
#include <filesystem>

#include "common/net.h"
#include "common/ports.h"
#include "console/engine_supervisor.h"
#include "console/settings_window.h"
#include "console_test_support.h"
#include "support/engine_process.h"
#include "support/folder_processes.h"
#include "support/temp_dir.h"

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

TEST_F(SupervisionTest, QuitEndsOnlyTheEngineHoldingTheSitesLock) {
    launch("Corvane", 1);
    // A second process under the engine's name in another case, in the same folder but
    // holding no lock. A second engine would end at once on the taken lock, so an idle
    // program stands in for it.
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

// The programs of several scratch folders, each seen and ended only through its own table;
// records every process the console asks to end.
class FoldersTable final : public ProcessTable {
public:
    explicit FoldersTable(std::vector<FolderProcessTable*> folders)
        : folders_(std::move(folders)) {}

    std::vector<ProcessEntry> list() const override {
        std::vector<ProcessEntry> all;
        for (const FolderProcessTable* folder : folders_)
            for (ProcessEntry& e : folder->list()) all.push_back(std::move(e));
        std::sort(all.begin(), all.end(),
                  [](const ProcessEntry& a, const ProcessEntry& b) { return a.id < b.id; });
        return all;
    }
    bool startDetached(const std::string& executable, int readyTimeoutMs) override {
        return systemProcessTable().startDetached(executable, readyTimeoutMs);
    }
    bool terminate(std::int64_t id) override {
        terminated.push_back(id);
        for (FolderProcessTable* folder : folders_)
            if (folder->terminate(id)) return true;
        return false;
    }

    std::vector<std::int64_t> terminated;

private:
    std::vector<FolderProcessTable*> folders_;
};

// Another site's engine and an idle program named Corvane, each in a folder of its own,
// run beside a console whose own engine cannot start (its folder has none): the console
// must report its engine as not starting and leave both alone when it quits.
TEST(SupervisionOfOtherSites, OtherCorvanesAreNeitherThisSitesEngineNorEndedOnQuit) {
    EngineProcess otherSite(kSettings);
    ASSERT_TRUE(otherSite.start()) << otherSite.errorOutput();
    testing::TempDir idleFolder;
    const std::string idle = idleFolder / "Corvane";
    std::filesystem::copy_file(IDLE_PROGRAM, idle);
    FolderProcessTable idleProcesses(idleFolder.path());
    ASSERT_TRUE(idleProcesses.startDetached(std::filesystem::canonical(idle).string(), 1000));
    ASSERT_TRUE(idleProcesses.waitForCount(1));

    EngineProcess site(kSettings);
    std::filesystem::remove(site.folder() + "/Corvane");
    FolderProcessTable siteProcesses(site.folder());
    FolderProcessTable otherProcesses(otherSite.folder());
    ASSERT_EQ(otherProcesses.list().size(), 1u);
    FoldersTable processes({&siteProcesses, &otherProcesses, &idleProcesses});
    const auto others = processes.list();
    ASSERT_EQ(others.size(), 2u);

    SettingsWindow window(QString::fromStdString(site.folder()), processes);
    auto* supervisor = window.findChild<EngineSupervisor*>();
    supervisor->setPassInterval(50);
    QStringList lines;
    QObject::connect(supervisor, &EngineSupervisor::lineLogged,
                     [&](const QString& line) { lines << line; });
    QSignalSpy finished(supervisor, &EngineSupervisor::finished);
    window.start(/*trayAvailable=*/true);
    ASSERT_TRUE(!finished.isEmpty() || finished.wait(15000));
    EXPECT_FALSE(finished.front().front().toBool());
    std::vector<QStringView> expected(EngineSupervisor::kMaxStarts, kEngineLoadingMarker);
    expected.push_back(kEngineFailedMarker);
    EXPECT_EQ(markersOf(lines), expected);

    QAction* quit = window.findChild<QMenu*>(QStringLiteral("settingsMenu"))->actions().at(1);
    QTimer::singleShot(0, quit, &QAction::trigger);
    QTimer guard;
    guard.callOnTimeout([] { QCoreApplication::exit(99); });
    guard.start(10000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(processes.terminated.empty());
    EXPECT_EQ(processes.list().size(), others.size());
    EXPECT_EQ(diskInfo(), "diskinfo|512|30") << "the other site's engine still serves";
}

}  // namespace
}  // namespace ravizo::console
