#include "engine/cleanup.h"

namespace ravizo::engine {

// Not done yet: every account is kept.
void removeStaleAccounts(const Engine&) {}

}  // namespace ravizo::engine
