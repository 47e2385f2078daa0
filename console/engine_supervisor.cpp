/*
 * Supervises the engine process for the console. start runs a first pass; each pass that finds no
 * engine launches one and arms a single-shot timer for the next pass, until the engine is found or
 * kMaxStarts launches are spent, and finished then reports the outcome. Whether the engine runs is
 * asked of the site lock beside the settings file; when the lock cannot say, a process whose
 * executable sits in the canonical program folder is taken as the sign. Each step is emitted as a
 * log line that begins with a date-and-time text.
 */
#include "console/engine_supervisor.h"

#include <climits>
#include <cstdlib>

#include "common/fields.h"
#include "common/paths.h"
#include "common/process.h"
#include "common/server_settings.h"
#include "common/site_lock.h"
#include "common/storage.h"

namespace ravizo::console {

// Fields are not zero-padded: 3:05:00 on 2021-01-16 gives 2021年1月16日3时5分.
QString timeText(const QDateTime& time) {
    const QDate d = time.date();
    const QTime t = time.time();
    QString text = QStringLiteral("%1年%2月%3日").arg(d.year()).arg(d.month()).arg(d.day());
    if (t.second() != 0)
        text += QStringLiteral("%1时%2分%3秒").arg(t.hour()).arg(t.minute()).arg(t.second());
    else if (t.minute() != 0)
        text += QStringLiteral("%1时%2分").arg(t.hour()).arg(t.minute());
    else if (t.hour() != 0)
        text += QStringLiteral("%1时").arg(t.hour());
    return text;
}

QString logLine(const QDateTime& time, QStringView marker) {
    return timeText(time) + marker.toString() + QStringLiteral("\r\n");
}

EngineSupervisor::EngineSupervisor(ProcessTable& processes, const QString& programFolder,
                                   QObject* parent)
    : QObject(parent),
      processes_(processes),
      enginePath_(programFolder.toStdString() + "/" + std::string(kEngineFileName)),
      settingsPath_(nativePath(withTrailingSeparator(programFolder.toStdString()) +
                               std::string(server_settings::kRelativePath))) {
    // realpath resolves links, so the folder compares equal to executable paths as the process
    // table reports them. If realpath fails, the folder is used as given.
    char resolved[PATH_MAX];
    canonicalFolder_ = ::realpath(programFolder.toStdString().c_str(), resolved) != nullptr
                           ? resolved
                           : programFolder.toStdString();
    // Single-shot: only a pass that has launched the engine arms the timer again, so passes stop
    // once finished has been emitted.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &EngineSupervisor::runPass);
}

void EngineSupervisor::start() {
    // started_ is never reset, so a second start does nothing, even after supervision has
    // finished.
    if (started_) return;
    started_ = true;
    runPass();
}

void EngineSupervisor::stop() { timer_.stop(); }

bool EngineSupervisor::terminateEngine() {
    // Any other Corvane on the machine (another site's, a test's) is not ours to end.
    for (const ProcessEntry& process : processes_.list())
        if (isEngineOfThisFolder(process) && holdsSiteLock(process.id, settingsPath_))
            return processes_.terminate(process.id);
    return false;
}

bool EngineSupervisor::isEngineOfThisFolder(const ProcessEntry& process) const {
    // The directory part is compared exactly and only the file name ignores case; a path with no
    // '/' never matches.
    const std::size_t slash = process.path.rfind('/');
    return slash != std::string::npos && process.path.substr(0, slash) == canonicalFolder_ &&
           equalsIgnoreCase(process.name, kEngineFileName);
}

bool EngineSupervisor::siteEngineRuns() const {
    switch (siteEngineState(settingsPath_, nullptr)) {
    case SiteEngine::running:
        return true;
    case SiteEngine::stopped:
        return false;
    // An unknown state falls through to the process scan below.
    case SiteEngine::unknown:
        break;
    }
    // A lock file we may not open belongs to an engine of another account; its executable
    // running from this folder is the next best sign.
    for (const ProcessEntry& process : processes_.list())
        if (isEngineOfThisFolder(process)) return true;
    return false;
}

void EngineSupervisor::runPass() {
    if (siteEngineRuns()) {
        log(kEngineLoadedMarker);
        emit finished(true);
        return;
    }
    // A missing or failing engine would otherwise be restarted forever.
    if (starts_ == kMaxStarts) {
        log(kEngineFailedMarker);
        emit finished(false);
        return;
    }
    ++starts_;
    // The result does not matter: the next pass asks the lock again.
    processes_.startDetached(enginePath_, kReadyWaitMs);
    log(kEngineLoadingMarker);
    // The next pass is timed from this launch; stop cancels it.
    timer_.start(passIntervalMs_);
}

void EngineSupervisor::log(QStringView marker) {
    emit lineLogged(logLine(QDateTime::currentDateTime(), marker));
}

}  // namespace ravizo::console
