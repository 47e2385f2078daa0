/*
 * Drives a systemd service for the console by running systemctl as a child process. serviceUnitIn
 * reads the unit name from a file in the program folder. ServiceControl then runs start or stop
 * and afterwards polls is-active, repeating on a timer while the state is still changing, up to
 * kMaxPasses times, and logs each outcome with the engine supervisor's markers. Every systemctl
 * call goes through run, which sets a busy flag that refuses new requests until the call's
 * callback has been delivered; run also limits the call's time and reduces both outputs to their
 * first line.
 */
#include "console/service_control.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>

#include "console/engine_supervisor.h"

namespace ravizo::console {

namespace {

// Takes the text up to the first newline, or all of it when there is none (indexOf gives -1 and
// left(-1) keeps everything), then trims it and cuts it to 300 characters.
QString firstLine(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    return text.left(text.indexOf(u'\n')).trimmed().left(300);
}

}  // namespace

// Three results: nullopt when the file is missing; an empty string when the file cannot be read or
// its first line is not an acceptable unit name; otherwise the name.
std::optional<QString> serviceUnitIn(const QString& programFolder) {
    QFile file(QDir(programFolder).filePath(kServiceFileName.toString()));
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) return QString();
    // Only the first line is read, and readLine stops at its 1024 limit.
    const QString unit = QString::fromUtf8(file.readLine(1024)).trimmed();
    // A name systemctl could read as an option, or as more than one unit, is none.
    static const QRegularExpression unitName(
        QStringLiteral("^[A-Za-z0-9_.:@\\\\][A-Za-z0-9_.:@\\\\-]*\\.service$"));
    // The first character may not be '-', and the name must end in .service; for example
    // "ravizo.service" passes, while "-x.service" and "a b.service" do not.
    return unitName.match(unit).hasMatch() ? unit : QString();
}

ServiceControl::ServiceControl(const QString& unit, QObject* parent)
    : QObject(parent), unit_(unit) {}

void ServiceControl::checkState() {
    // A check requested while another call or pass is pending is dropped, not queued.
    if (busy_) return;
    askState(kMaxPasses);
}

void ServiceControl::startService() { change(QStringLiteral("start")); }

void ServiceControl::stopService() { change(QStringLiteral("stop")); }

void ServiceControl::change(const QString& verb) {
    if (busy_) return;
    // Only start logs a loading line before it runs; stop logs nothing until its state check.
    if (verb == u"start") log(kEngineLoadingMarker);
    // Without a terminal or an authentication agent an interactive question would only hang;
    // the package's rule lets the operators' group do this without one.
    run({QStringLiteral("--no-ask-password"), verb, unit_}, kChangeLimitMs,
        [this](const Outcome& done) {
            // On failure the state is asked at once; on success it is asked after one pass
            // interval, which gives the service time to change.
            if (!done.ran || done.exitCode != 0) log(kEngineFailedMarker, done.error);
            // What the service does now, whatever systemctl said.
            nextPass(done.ran && done.exitCode == 0 ? passIntervalMs_ : 0, kMaxPasses);
        });
}

void ServiceControl::askState(int passesLeft) {
    run({QStringLiteral("is-active"), unit_}, kQueryLimitMs,
        [this, passesLeft](const Outcome& done) {
            const QString state = done.ran ? done.output : QString();
            // These three states mean systemd is still moving the unit; any other state ends the
            // polling.
            const bool changing = state == u"activating" || state == u"reloading" ||
                                  state == u"deactivating";
            // When passesLeft is 1, a changing state is final and falls through to the failure
            // log, for example as "x.service activating".
            if (changing && passesLeft > 1) {
                // A deactivating state polls again without logging a line.
                if (state != u"deactivating") log(kEngineLoadingMarker);
                nextPass(passIntervalMs_, passesLeft - 1);
                return;
            }
            if (state == u"active")
                log(kEngineLoadedMarker);
            else if (state == u"inactive")
                log(kEngineStoppedMarker);
            else if (!done.ran)
                log(kEngineFailedMarker, done.error);
            else
                log(kEngineFailedMarker, QStringLiteral("%1 %2").arg(unit_, state));
            // Emitted for every final state, including an empty one when systemctl did not run.
            emit stateLogged(state);
        });
}

void ServiceControl::nextPass(int delayMs, int passesLeft) {
    // Set for the delay, so checkState and change are refused until this pass's own query has
    // finished.
    setBusy(true);  // nothing else starts before the pass
    QTimer::singleShot(delayMs, this, [this, passesLeft] { askState(passesLeft); });
}

void ServiceControl::run(const QStringList& arguments, int limitMs,
                         std::function<void(const Outcome&)> done) {
    setBusy(true);
    // systemctl is looked up on PATH for each call; an empty result is reported as an error below.
    const QString systemctl = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    auto finish = [this, done = std::move(done)](const Outcome& outcome) {
        setBusy(false);
        done(outcome);
    };
    if (unit_.isEmpty() || systemctl.isEmpty()) {
        Outcome outcome;
        outcome.error = unit_.isEmpty()
                            ? QStringLiteral("%1 未写明服务名").arg(kServiceFileName)
                            : QStringLiteral("找不到 systemctl");
        // Reported on a zero timer rather than at once, so the callback always arrives after run
        // returns, just as it does for a real process.
        QTimer::singleShot(0, this, [finish, outcome] { finish(outcome); });
        return;
    }
    auto* process = new QProcess(this);
    // Parented to the process, so deleteLater on the process also frees the timer.
    auto* limit = new QTimer(process);  // goes with the process
    limit->setSingleShot(true);
    // When the limit passes, the process is killed, and that still ends in finished.
    connect(limit, &QTimer::timeout, process, &QProcess::kill);
    connect(process, &QProcess::finished, this,
            [process, limit, finish](int exitCode, QProcess::ExitStatus status) {
                // The limit timer is no longer active exactly when it has fired, so its state
                // tells a kill by timeout apart from a normal end.
                const bool timedOut = !limit->isActive();
                limit->stop();
                process->deleteLater();
                Outcome outcome;
                // ran is true only for a normal exit within the time limit; exitCode is kept
                // either way.
                outcome.ran = status == QProcess::NormalExit && !timedOut;
                outcome.exitCode = exitCode;
                outcome.output = firstLine(process->readAllStandardOutput());
                outcome.error = timedOut ? QStringLiteral("systemctl 超时未答")
                                         : firstLine(process->readAllStandardError());
                // Ensures every failure has a reason; for example, "systemctl 退出码 3" is used when
                // a failing systemctl printed nothing to stderr.
                if (outcome.error.isEmpty() && (!outcome.ran || exitCode != 0))
                    outcome.error = QStringLiteral("systemctl 退出码 %1").arg(exitCode);
                finish(outcome);
            });
    connect(process, &QProcess::errorOccurred, this,
            [process, limit, finish](QProcess::ProcessError error) {
                // Other errors, such as a crash or the kill after the limit, are followed by
                // finished, which reports them; handling them here as well would call finish
                // twice.
                if (error != QProcess::FailedToStart) return;  // the rest end in finished()
                limit->stop();
                process->deleteLater();
                Outcome outcome;
                outcome.error = QStringLiteral("systemctl 无法运行: %1").arg(process->errorString());
                finish(outcome);
            });
    limit->start(limitMs);
    // Opened ReadOnly: nothing is written to systemctl's input.
    process->start(systemctl, arguments, QIODevice::ReadOnly);
}

void ServiceControl::setBusy(bool busy) {
    // busyChanged is emitted only when the flag actually changes.
    if (busy == busy_) return;
    busy_ = busy;
    emit busyChanged(busy);
}

void ServiceControl::log(QStringView marker, const QString& reason) {
    QString line = logLine(QDateTime::currentDateTime(), marker);
    // A reason goes on its own line after the marker line, led by kReasonPrefix.
    if (!reason.isEmpty()) line += kReasonPrefix.toString() + reason + QStringLiteral("\r\n");
    emit lineLogged(line);
}

}  // namespace ravizo::console
