#include "engine/accounts.h"

#include "common/profile.h"
#include "engine/protocol.h"

namespace ravizo::engine {

std::string diskinfoCommand(const Engine& engine, const Request&) {
    return "diskinfo|" + std::to_string(engine.diskSize) + "|" + std::to_string(engine.autoClear);
}

// Not served yet: no reply.
std::string userregCommand(const Engine&, const Request&) { return {}; }
std::string userpassCommand(const Engine&, const Request&) { return {}; }
std::string userloginCommand(const Engine&, const Request&) { return {}; }
std::string usersizeCommand(const Engine&, const Request&) { return {}; }

std::string loginAddress(const Engine& engine, std::string_view user) {
    return profile::get(engine.settingsPath, kLoginAddressSection, user);
}

}  // namespace ravizo::engine
