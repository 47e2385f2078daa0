#include "engine/favourites.h"

#include "engine/protocol.h"

namespace ravizo::engine {

// Not served yet: no reply.
std::string addlovegameCommand(const Engine&, const Request&) { return {}; }
std::string dellovegameCommand(const Engine&, const Request&) { return {}; }
std::string getlovegameCommand(const Engine&, const Request&) { return {}; }
std::string uphabitCommand(const Engine&, const Request&) { return {}; }
std::string downhabitCommand(const Engine&, const Request&) { return {}; }

}  // namespace ravizo::engine
