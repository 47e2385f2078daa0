// Helpers shared by the console's widget tests: answering modal dialogs from a timer,
// waiting on the event loop, and a fake process table with a running engine.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/process.h"
#include "common/site_lock.h"
#include "console/engine_supervisor.h"

namespace ravizo::testing {

// Closes modal dialogs that an answer left open (say, a nested error box), failing the
// test instead of hanging it.
inline void closeLeftoverModals(int rounds = 5) {
    QTimer::singleShot(3000, qApp, [rounds] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "modal dialog left open: " << modal->windowTitle().toStdString();
            modal->close();
            if (rounds > 1) closeLeftoverModals(rounds - 1);
        }
    });
}

// Runs `answer` on the next modal dialog once it is shown (polled from the event loop).
inline void answerNextModal(std::function<void(QWidget*)> answer) {
    auto* poll = new QTimer(qApp);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer = std::move(answer)] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            answer(modal);
            closeLeftoverModals();
        }
    });
    poll->start(10);
}

// The marker of each log line that is a well-formed time text, a known marker and CR LF;
// a malformed line yields an empty marker so comparisons fail.
inline std::vector<QStringView> markersOf(const QStringList& lines) {
    static const QRegularExpression timeText(
        QStringLiteral("^\\d{4}年\\d{1,2}月\\d{1,2}日(\\d{1,2}时(\\d{1,2}分(\\d{1,2}秒)?)?)?"));
    std::vector<QStringView> markers;
    for (const QString& line : lines) {
        QStringView found;
        const auto time = timeText.match(line);
        if (time.hasMatch()) {
            const QString rest = line.mid(time.capturedLength());
            for (QStringView m : {console::kEngineLoadedMarker, console::kEngineLoadingMarker,
                                  console::kEngineFailedMarker})
                if (rest == m.toString() + QStringLiteral("\r\n")) found = m;
        }
        markers.push_back(found);
    }
    return markers;
}

// A machine on which another site's engine runs and, given `siteFolder`, also that site's:
// the test process takes the site's lock as the engine does and is listed as the folder's
// Corvane. Records what the console asks of it; nothing is started or ended.
class EngineRunningTable final : public ProcessTable {
public:
    explicit EngineRunningTable(const std::string& siteFolder = {}) {
        if (siteFolder.empty()) return;
        std::filesystem::create_directories(siteFolder + "/Data");
        std::string error;
        if (lock_.take(siteFolder + "/Data/MavrelData.ini", &error) != SiteLock::Result::taken)
            ADD_FAILURE() << "cannot hold the site's lock: " << error;
        engine_ = {getpid(), "Corvane",
                   std::filesystem::canonical(siteFolder).string() + "/Corvane"};
    }

    std::vector<ProcessEntry> list() const override {
        std::vector<ProcessEntry> out{{7, "init", "/sbin/init"},
                                      {42, "CORVANE", "/srv/disk/CORVANE"}};
        if (engine_.id != 0) out.push_back(engine_);
        return out;
    }
    bool startDetached(const std::string& executable, int) override {
        started.push_back(executable);
        return true;
    }
    bool terminate(std::int64_t id) override {
        terminated.push_back(id);
        return true;
    }

    std::vector<std::string> started;
    std::vector<std::int64_t> terminated;

private:
    SiteLock lock_;
    ProcessEntry engine_;
};

}  // namespace ravizo::testing
