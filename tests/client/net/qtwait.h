// Lets the Qt event loop run inside a test until a condition holds or time is up.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <functional>

namespace ravizo::testing {

// True as soon as `done` holds; false when it still does not after `timeoutMs`. The default
// is far beyond an idle machine's times, so a loaded one cannot make a condition late;
// waits for what must not happen pass a short time of their own.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= timeoutMs) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Runs the event loop for `ms`, for checks that something does not happen.
inline void pumpEvents(int ms) {
    waitUntil([] { return false; }, ms);
}

}  // namespace ravizo::testing
