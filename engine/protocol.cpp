#include "engine/protocol.h"

#include <array>

#include "common/fields.h"

#include "common/paths.h"
#include "common/profile.h"
#include "common/security_log.h"
#include "common/server_settings.h"
#include "engine/accounts.h"
#include "engine/bindings.h"
#include "engine/favourites.h"
#include "engine/folders.h"
#include "engine/transfer.h"

namespace ravizo::engine {

namespace {

// Searched in this order; the first equal word wins.
constexpr std::array<Command, 17> kCommands = {{
    {"diskinfo", diskinfoCommand, 0, false, ""},
    {"userreg", userregCommand, 2, false, "userregno"},
    {"userpass", userpassCommand, 2, false, "userpassno"},
    {"userlogin", userloginCommand, 2, false, "userloginno"},
    {"dirlist", dirlistCommand, 2, true, ""},
    {"delit", delitCommand, 2, true, ""},
    {"usersize", usersizeCommand, 2, true, ""},
    {"userdown", userdownCommand, 3, true, ""},
    {"userup", userupCommand, 3, true, ""},
    {"upsave", upsaveCommand, 3, true, ""},
    {"downsave", downsaveCommand, 3, true, ""},
    {"createfolder", createfolderCommand, 2, true, ""},
    {"addlovegame", addlovegameCommand, 2, true, ""},
    {"dellovegame", dellovegameCommand, 2, true, ""},
    {"getlovegame", getlovegameCommand, 2, true, ""},
    {"uphabit", uphabitCommand, 3, true, ""},
    {"downhabit", downhabitCommand, 3, true, ""},
}};

}  // namespace

const Command* lookupCommand(std::string_view word) {
    for (const Command& c : kCommands)
        if (c.word == word) return &c;
    return nullptr;
}

bool tooManyElements(std::string_view list) {
    std::size_t elements = list.empty() ? 0 : 1;
    for (std::size_t at = 0; (at = list.find('*', at)) != std::string_view::npos; ++at)
        if (at + 1 < list.size() && ++elements > kMaxListElements) return true;
    return elements > kMaxListElements;
}

bool tooDeep(std::string_view relative, bool lastIsFile) {
    std::size_t parts = 0;
    for (std::string_view part : splitAt(relative, '\\'))
        if (!part.empty() && part != ".") ++parts;
    if (lastIsFile && parts > 0) --parts;
    return parts > kMaxFolderDepth;
}

bool isValidUserName(std::string_view name) {
    // No "]": readers that end a header's name at its first "]" would take "[BOB]X]" for BOB.
    return name.size() <= kMaxUserNameBytes && isPlainName(name) && profile::isExactName(name) &&
           name.find(']') == std::string_view::npos &&
           !equalsIgnoreCase(name, server_settings::kSection) &&
           !equalsIgnoreCase(name, kLoginTimeSection) && !equalsIgnoreCase(name, kLoginAddressSection) &&
           !equalsIgnoreCase(name, kLoginUseSection);
}

void reportRefusedPath(const Request& request, std::string_view path) {
    LogSecurityEvent(SecurityEvent::kPathRefused, request.source.ipText(),
                     std::string(request.field(1)) + " from " + request.source.ipText() +
                         ": \"" + std::string(path.substr(0, 300)) + "\"");
}

std::string dispatch(const Engine& engine, const Request& request) {
    const Command* command = lookupCommand(request.field(1));
    if (!command) return {};
    if (command->userField > 0) {
        std::string_view user = request.field(command->userField);
        if (!isValidUserName(user)) return std::string(command->refusal);
        if (command->needsLoginAddress && !bindingServes(engine, user, request.source)) {
            const std::string expected = loginAddress(engine, user);
            LogSecurityEvent(SecurityEvent::kWrongAddress, request.source.ipText(),
                             std::string(command->word) + " for " + std::string(user) + " from " +
                                 request.source.ipText() + ", last login from " +
                                 (expected.empty() ? "nowhere" : expected) +
                                 (expected == request.source.ipText() ? " (gone idle)" : ""));
            return {};
        }
    }
    return command->handler(engine, request);
}

}  // namespace ravizo::engine
