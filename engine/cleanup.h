// Removal of accounts unused for more than AUTOCLEAR days, run once at start-up before any
// request is served.
#pragma once

#include "engine/engine.h"

namespace ravizo::engine {

// Removes stale accounts; does nothing when engine.autoClear is 0.
void removeStaleAccounts(const Engine& engine);

}  // namespace ravizo::engine
