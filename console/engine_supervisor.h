// Keeps the engine running from the console's side: at start it asks the site's lock (held
// by the engine beside the settings file) whether this site's engine runs and starts the
// engine from the console's folder when it does not, logging each step; on exit it ends
// this site's engine. Engines of other sites, in other folders or namespaces, are neither
// counted nor ended. Passes after the first run on a timer so the console's window stays
// responsive while the engine comes up. Lives on the UI thread like every QObject of the
// console.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QTimer>
#include <string>
#include <string_view>

namespace ravizo {
class ProcessTable;
struct ProcessEntry;
}

namespace ravizo::console {

#ifdef _WIN32
inline constexpr std::string_view kEngineFileName = "Corvane.exe";
#else
inline constexpr std::string_view kEngineFileName = "Corvane";
#endif

// Log markers; each line is the time text, the marker and CR LF.
inline constexpr QStringView kEngineLoadedMarker = u">------> 个人磁盘组建加载完毕!>------>  ";
inline constexpr QStringView kEngineLoadingMarker = u">------> 个人磁盘组建加载中!>------>  ";
inline constexpr QStringView kEngineFailedMarker = u">------> 个人磁盘组建无法启动!>------>  ";

// "2021年1月16日3时19分33秒": the date, then the time of day down to its last non-zero
// part (seconds, minutes or hours); nothing after the date at midnight.
QString timeText(const QDateTime& time);

// One log line: time text, marker, CR LF.
QString logLine(const QDateTime& time, QStringView marker);

class EngineSupervisor : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxStarts = 5;
    static constexpr int kDefaultPassIntervalMs = 1000;
    static constexpr int kReadyWaitMs = 1000;

    // `programFolder` holds the engine's executable (the console's own folder) and the
    // settings file "Data/MavrelData.ini" whose lock tells whether the engine runs.
    EngineSupervisor(ProcessTable& processes, const QString& programFolder,
                     QObject* parent = nullptr);

    void setPassInterval(int milliseconds) { passIntervalMs_ = milliseconds; }

    // Runs the first pass now; further passes, if any, follow on the timer. A finished
    // supervision is not run again.
    void start();
    // Drops any pass still to come.
    void stop();
    bool isActive() const { return timer_.isActive(); }

    // Ends this site's engine, if it runs, without waiting for it: the process whose
    // executable is the engine's file in the program folder (any ASCII case) and which holds
    // the site's lock. True when one was asked to end.
    bool terminateEngine();

signals:
    void lineLogged(const QString& line);
    // Supervision is over: the engine was found running, or every start attempt failed.
    void finished(bool engineRunning);

private:
    void runPass();
    void log(QStringView marker);
    bool siteEngineRuns() const;
    bool isEngineOfThisFolder(const ProcessEntry& process) const;

    ProcessTable& processes_;
    std::string enginePath_;
    std::string settingsPath_;  // native
    std::string canonicalFolder_;  // with links resolved, as /proc names executables
    QTimer timer_;
    int passIntervalMs_ = kDefaultPassIntervalMs;
    int starts_ = 0;
    bool started_ = false;
};

}  // namespace ravizo::console
