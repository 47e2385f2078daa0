/*
 * Turns a decoded request into a reply by finding its command word in a fixed table and running
 * the door checks that the table's fields ask for. Commands without a user field go straight to
 * their handler; the others first need a valid user name, and those bound to a login address also
 * have the login key cut from a copy of the text and checked by checkBinding. Requests refused by
 * the binding are logged and get no reply. The remaining functions are size, depth and name checks
 * and the logging of refused paths used by the handlers.
 */
#include "engine/protocol.h"

#include <algorithm>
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
constexpr std::array<Command, 18> kCommands = {{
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
    {"userlogout", userlogoutCommand, 2, false, "userlogoutok"},
}};

}  // namespace

// A linear scan of the table with exact, case-sensitive comparison; an empty or unknown word gives
// nullptr.
const Command* lookupCommand(std::string_view word) {
    for (const Command& c : kCommands)
        if (c.word == word) return &c;
    return nullptr;
}

std::string takeLoginKey(const Command& command, std::string& text) {
    const std::size_t keySize = kLoginKeyPrefix.size() + 32;
    const bool habit = command.word == "uphabit";
    const std::size_t end = habit ? text.find("\r\n") : text.size();
    // The key must be preceded by "|"; end >= keySize + 1 keeps the index end - keySize - 1 in
    // range. For "uphabit" a text without "\r\n" gives npos and so no key.
    if (end == std::string::npos || end < keySize + 1 || text[end - keySize - 1] != '|')
        return {};
    const std::size_t at = end - keySize;
    std::string key = text.substr(at, keySize);
    if (!isLoginKey(key)) return {};
    // The user's field must stand whole before the key; in "uphabit" the key is all that
    // follows it.
    const auto pipes = std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at),
                                  '|');
    // "uphabit|ime|USER|<key>\r\n" has 3 pipes before the key, matching userField 3 exactly. Other
    // commands need at least userField pipes, so the user field ends before the key.
    if (habit ? pipes != command.userField : pipes < command.userField) return {};
    if (habit)
        text.erase(at, keySize);  // the "|" after the user stays
    else
        text.erase(at - 1, keySize + 1);
    return key;
}

bool tooManyElements(std::string_view list) {
    // An empty list has 0 elements; otherwise 1 plus one per "*" with something after it, so
    // "a*b*" counts 2. The loop stops as soon as the count passes the limit.
    std::size_t elements = list.empty() ? 0 : 1;
    for (std::size_t at = 0; (at = list.find('*', at)) != std::string_view::npos; ++at)
        if (at + 1 < list.size() && ++elements > kMaxListElements) return true;
    return elements > kMaxListElements;
}

bool tooDeep(std::string_view relative, bool lastIsFile) {
    std::size_t parts = 0;
    // Empty parts and "." are skipped: "\a\.\b\f.txt" gives a, b and f.txt, 3 parts, or 2 when
    // lastIsFile.
    for (std::string_view part : splitAt(relative, '\\'))
        if (!part.empty() && part != ".") ++parts;
    if (lastIsFile && parts > 0) --parts;
    return parts > kMaxFolderDepth;
}

bool isValidUserName(std::string_view name) { return user_names::isValidUserName(name); }

void reportRefusedPath(const Request& request, std::string_view path) {
    // At most 300 characters of the path reach the log.
    LogSecurityEvent(SecurityEvent::kPathRefused, request.source.ipText(),
                     std::string(request.field(1)) + " from " + request.source.ipText() +
                         ": \"" + std::string(path.substr(0, 300)) + "\"");
}

std::string dispatch(const Engine& engine, const Request& request) {
    const Command* command = lookupCommand(request.field(1));
    // Unknown words get no reply.
    if (!command) return {};
    if (command->userField <= 0) return command->handler(engine, request);
    if (!command->needsLoginAddress) {
        if (!isValidUserName(request.field(command->userField)))
            return std::string(command->refusal);
        return command->handler(engine, request);
    }
    // Handlers see the request as a client without login keys sends it.
    Request strict = request;
    const std::string key = takeLoginKey(*command, strict.text);
    const std::string_view user = strict.field(command->userField);
    // The name is read only after the key is cut, so a key can never be taken for the user field.
    if (!isValidUserName(user)) return std::string(command->refusal);
    const BindingCheck check = checkBinding(engine, user, request.source, key);
    if (check == BindingCheck::kServed) {
        // keyed stays false when the request was served without a key.
        strict.keyed = !key.empty();
        return command->handler(engine, strict);
    }
    std::string why;
    if (check == BindingCheck::kNoKey) {
        why = ", without the key of its login";
    } else if (check == BindingCheck::kOtherKey) {
        why = ", with a key its login does not hold";
    } else {
        const std::string expected = loginAddress(engine, user);
        why = ", last login from " + (expected.empty() ? "nowhere" : expected) +
              (check == BindingCheck::kIdle ? " (gone idle)" : "");
    }
    LogSecurityEvent(SecurityEvent::kWrongAddress, request.source.ipText(),
                     std::string(command->word) + " for " + std::string(user) + " from " +
                         request.source.ipText() + why);
    // Every binding refusal goes unanswered.
    return {};
}

}  // namespace ravizo::engine
