#include "engine/transfer.h"

#include "engine/protocol.h"

namespace ravizo::engine {

// Not served yet: no connection is made.
std::string userupCommand(const Engine&, const Request&) { return {}; }
std::string userdownCommand(const Engine&, const Request&) { return {}; }
std::string upsaveCommand(const Engine&, const Request&) { return {}; }
std::string downsaveCommand(const Engine&, const Request&) { return {}; }

}  // namespace ravizo::engine
