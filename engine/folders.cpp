#include "engine/folders.h"

#include "engine/protocol.h"

namespace ravizo::engine {

// Not served yet: no reply.
std::string dirlistCommand(const Engine&, const Request&) { return {}; }
std::string delitCommand(const Engine&, const Request&) { return {}; }
std::string createfolderCommand(const Engine&, const Request&) { return {}; }

}  // namespace ravizo::engine
