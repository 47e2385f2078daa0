// Starting detached threads with a chosen stack size (the engine's workers use 1 MiB).
#pragma once

#include <cstddef>
#include <functional>

namespace ravizo {

// Runs `body` on a new detached thread. Exceptions escaping `body` are swallowed so that
// none crosses the thread's entry. False when the thread could not be started.
bool startDetachedThread(std::function<void()> body, std::size_t stackBytes);

}  // namespace ravizo
