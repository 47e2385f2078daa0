#include "console/engine_supervisor.h"

#include "common/process.h"

namespace ravizo::console {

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
      enginePath_(programFolder.toStdString() + "/" + std::string(kEngineFileName)) {
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &EngineSupervisor::runPass);
}

void EngineSupervisor::start() {
    if (started_) return;
    started_ = true;
    runPass();
}

void EngineSupervisor::stop() { timer_.stop(); }

bool EngineSupervisor::terminateEngine() {
    auto engine = findProcess(processes_, kEngineFileName);
    return engine && processes_.terminate(engine->id);
}

void EngineSupervisor::runPass() {
    if (findProcess(processes_, kEngineFileName)) {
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
    // The result does not matter: the next pass looks for the process again.
    processes_.startDetached(enginePath_, kReadyWaitMs);
    log(kEngineLoadingMarker);
    timer_.start(passIntervalMs_);
}

void EngineSupervisor::log(QStringView marker) {
    emit lineLogged(logLine(QDateTime::currentDateTime(), marker));
}

}  // namespace ravizo::console
