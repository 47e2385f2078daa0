/*
 * Tests the console's time text and log lines, then drives EngineSupervisor against a temporary
 * folder whose engine cannot stay up. The supervisor's start attempts go through CountingTable so
 * that each one is recorded. Results are read from the lineLogged and finished signals while the
 * event loop runs.
 */
#include "console/engine_supervisor.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <filesystem>

#include "console_test_support.h"
#include "support/folder_processes.h"
#include "support/temp_dir.h"

namespace ravizo::console {
namespace {

using namespace Qt::StringLiterals;
using testing::FolderProcessTable;
using testing::markersOf;
using testing::TempDir;

TEST(TimeText, WritesTheTimeDownToItsLastNonZeroPart) {
    struct Case {
        QDate date;
        QTime time;
        QString text;
    } cases[] = {
        {{2021, 1, 16}, {3, 19, 33}, u"2021年1月16日3时19分33秒"_s},
        {{2021, 1, 16}, {0, 0, 7}, u"2021年1月16日0时0分7秒"_s},
        {{2021, 1, 16}, {12, 30, 0}, u"2021年1月16日12时30分"_s},
        {{2021, 1, 16}, {0, 5, 0}, u"2021年1月16日0时5分"_s},
        {{2021, 1, 16}, {15, 0, 0}, u"2021年1月16日15时"_s},
        {{2021, 1, 16}, {8, 0, 0}, u"2021年1月16日8时"_s},
        {{2021, 1, 16}, {0, 0, 0}, u"2021年1月16日"_s},
        {{2024, 12, 5}, {23, 59, 59}, u"2024年12月5日23时59分59秒"_s},
    };
    // The cases show that zero parts are dropped only from the end. 0:00:07 keeps 0时0分, while
    // midnight leaves the date alone.
    for (const Case& c : cases)
        EXPECT_EQ(timeText(QDateTime(c.date, c.time)), c.text) << c.text.toStdString();
}

TEST(TimeText, LogLinesEndInTwoSpacesAndCrLf) {
    const QDateTime t({2021, 1, 16}, {15, 0, 0});
    // markersOf accepts exactly a time text, a marker and CR LF, so the two spaces before CR LF
    // belong to the marker itself.
    EXPECT_EQ(logLine(t, kEngineLoadedMarker),
              u"2021年1月16日15时>------> 个人磁盘组建加载完毕!>------>  \r\n"_s);
    EXPECT_EQ(logLine(t, kEngineLoadingMarker),
              u"2021年1月16日15时>------> 个人磁盘组建加载中!>------>  \r\n"_s);
}

// Records the start attempts it passes on.
class CountingTable final : public ProcessTable {
public:
    // Every call is forwarded to the wrapped table, so the folder's real start behaviour stays.
    // The wrapped table must outlive this one.
    explicit CountingTable(ProcessTable& inner) : inner_(inner) {}
    std::vector<ProcessEntry> list() const override { return inner_.list(); }
    bool startDetached(const std::string& executable, int readyTimeoutMs) override {
        started.push_back(executable);
        return inner_.startDetached(executable, readyTimeoutMs);
    }
    bool terminate(std::int64_t id) override { return inner_.terminate(id); }

    std::vector<std::string> started;

private:
    ProcessTable& inner_;
};

TEST(EngineSupervisor, GivesUpAfterFiveStartsWithAFinalLineAndNeverBlocks) {
    struct Case {
        const char* what;
        const char* engineFile;  // copied in as the engine; nullptr: none
    } cases[] = {
        {"missing engine", nullptr},
        {"engine that ends at once", "/bin/false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string engine = dir / std::string(kEngineFileName);
        // With no file copied, start attempts still happen and fail, so both cases must produce
        // the same sequence of attempts.
        if (c.engineFile) std::filesystem::copy_file(c.engineFile, engine);
        FolderProcessTable folder(dir.path());
        CountingTable processes(folder);
        EngineSupervisor supervisor(processes, QString::fromStdString(dir.path()));
        // A 20 ms pause between passes keeps the whole run well inside the 10 s wait below.
        supervisor.setPassInterval(20);
        QStringList lines;
        QObject::connect(&supervisor, &EngineSupervisor::lineLogged,
                         [&](const QString& line) { lines << line; });
        QSignalSpy finished(&supervisor, &EngineSupervisor::finished);

        supervisor.start();
        // Later passes wait on the event loop, not inside start().
        EXPECT_EQ(lines.size(), 1);
        EXPECT_TRUE(supervisor.isActive());

        ASSERT_TRUE(finished.wait(10000));
        // finished carries false when the supervisor gives up.
        EXPECT_FALSE(finished.front().front().toBool());
        // There is one loading line per attempt, kMaxStarts in all, then one failed line. start()
        // logged the first of them synchronously.
        std::vector<QStringView> expected(EngineSupervisor::kMaxStarts, kEngineLoadingMarker);
        expected.push_back(kEngineFailedMarker);
        EXPECT_EQ(markersOf(lines), expected);
        EXPECT_EQ(processes.started,
                  std::vector<std::string>(EngineSupervisor::kMaxStarts, engine));
        EXPECT_FALSE(supervisor.isActive());
        // This leaves room for several more 20 ms passes, so any further line would show the
        // supervisor still scheduling after it finished.
        QTest::qWait(100);
        EXPECT_EQ(lines.size(), EngineSupervisor::kMaxStarts + 1) << "no pass after the last";
    }
}

}  // namespace
}  // namespace ravizo::console
