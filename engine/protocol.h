// The command table and dispatch. A request is one decoded datagram text plus the address
// it came from. Dispatch looks field 1 up in the table (exact, case-sensitive) and checks
// the request once, at the door, before the handler runs:
//   - the user-name field must be a plain folder name that the settings file stores
//     exactly (profile::isExactName) and that is not one of the server's own section
//     names, or the request gets the command's refusal (possibly none);
//   - commands that act on a user's data run only for requests from the address of that
//     user's last successful login; others get no reply and have no effect.
// Handlers can then assume a valid user name. Stateless; called from many workers at once.
#pragma once

#include <string>
#include <string_view>

#include "common/fields.h"
#include "common/net.h"
#include "engine/engine.h"

namespace ravizo::engine {

struct Request {
    std::string text;          // decoded command text
    net::Address source;       // where the datagram came from

    std::string_view field(int n) const { return ravizo::field(text, n); }
};

// Returns the reply text; empty means no reply datagram.
using CommandHandler = std::string (*)(const Engine&, const Request&);

struct Command {
    std::string_view word;
    CommandHandler handler;
    int userField;                // field holding the user name; 0 = none
    bool needsLoginAddress;       // served only from the user's last login address
    std::string_view refusal;     // reply to a refused user name ("" = none)
};

// The command matching field 1 exactly, or nullptr.
const Command* lookupCommand(std::string_view word);

// Whether `name` may name an account (and its folder).
bool isValidUserName(std::string_view name);

// Logs a path or name from `request` that the confinement rules refused (rate-limited).
void reportRefusedPath(const Request& request, std::string_view path);

// Full request handling: lookup, door checks, handler. Empty when nothing is to be sent.
std::string dispatch(const Engine& engine, const Request& request);

}  // namespace ravizo::engine
