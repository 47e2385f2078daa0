// Polling with a deadline, for tests that wait on something outside Qt's event loop (an
// engine's reply, a file, a counter another thread raises).
#pragma once

#include <chrono>
#include <thread>

namespace ravizo::testing {

// Polls `done` until it holds or `timeoutMs` has passed; true when it held.
template <typename F>
bool waitFor(F done, int timeoutMs = 30000) {
    using Clock = std::chrono::steady_clock;
    for (const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);;) {
        if (done()) return true;
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace ravizo::testing
