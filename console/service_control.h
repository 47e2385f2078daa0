// The engine as a system service: on a packaged install the file "engine.service" beside
// the console names the unit, and the console asks systemctl to start, stop and report it
// instead of starting an engine under the operator's account, which would own what it
// writes in the storage root. Runs one systemctl at a time, never through a shell and each
// within a time limit; lives on the UI thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <functional>
#include <optional>

namespace ravizo::console {

inline constexpr QStringView kServiceFileName = u"engine.service";
// Logged when the service is stopped, beside the supervision's markers.
inline constexpr QStringView kEngineStoppedMarker = u">------> 个人磁盘组建已停止!>------>  ";
// Starts the line that follows a marker with what systemctl said.
inline constexpr QStringView kReasonPrefix = u"原因: ";

// The unit named by the first line of "engine.service" in `programFolder`; nullopt when there
// is no such file. A file that names no service unit gives an empty text, so the console
// still never starts an engine of its own.
std::optional<QString> serviceUnitIn(const QString& programFolder);

class ServiceControl : public QObject {
    Q_OBJECT

public:
    static constexpr int kQueryLimitMs = 10000;
    // systemd gives a unit 90 s to start or stop; the engine needs well under a second.
    static constexpr int kChangeLimitMs = 30000;
    // A starting service is asked again this many times, one pass interval apart.
    static constexpr int kMaxPasses = 5;
    static constexpr int kDefaultPassIntervalMs = 1000;

    explicit ServiceControl(const QString& unit, QObject* parent = nullptr);

    void setPassInterval(int milliseconds) { passIntervalMs_ = milliseconds; }
    const QString& unit() const { return unit_; }
    // A systemctl runs or a state check is still to come: start and stop wait.
    bool isBusy() const { return busy_; }

    // Asks for the state and logs it; a starting service is asked again up to kMaxPasses times.
    void checkState();
    void startService();
    void stopService();

signals:
    void lineLogged(const QString& line);
    void busyChanged(bool busy);
    // The state logged last: "active", "inactive", "failed", ... or "" when unknown.
    void stateLogged(const QString& state);

private:
    struct Outcome {
        bool ran = false;  // ended by itself within its time limit
        int exitCode = -1;
        QString output;    // first line of standard output
        QString error;     // first line of standard error, or why it did not run
    };

    void run(const QStringList& arguments, int limitMs, std::function<void(const Outcome&)> done);
    void change(const QString& verb);
    void askState(int passesLeft);
    void nextPass(int delayMs, int passesLeft);
    void setBusy(bool busy);
    void log(QStringView marker, const QString& reason = {});

    QString unit_;
    int passIntervalMs_ = kDefaultPassIntervalMs;
    bool busy_ = false;
};

}  // namespace ravizo::console
