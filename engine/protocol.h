// The command table and dispatch. A request is one decoded datagram text plus the address
// it came from. Dispatch looks field 1 up in the table (exact, case-sensitive) and checks
// the request once, at the door, before the handler runs:
//   - the user-name field must be a plain folder name that the settings file stores
//     exactly (profile::isExactName) and that is not one of the server's own section
//     names, or the request gets the command's refusal (possibly none);
//   - commands that act on a user's data run only for requests from the address of that
//     user's last successful login, carrying one of its login keys when it was made with
//     one (bindings.h); others get no reply and have no effect. The key is cut off the
//     request before the handler sees it.
// Handlers can then assume a valid user name. Stateless; called from many workers at once.
#pragma once

#include <string>
#include <string_view>

#include "common/fields.h"
#include "common/net.h"
#include "common/user_names.h"
#include "engine/engine.h"

namespace ravizo::engine {

struct Request {
    std::string text;          // decoded command text
    net::Address source;       // where the datagram came from
    // Served under a login key: the peer is a client of the key's extension and takes its
    // answers (docs/protocol.md).
    bool keyed = false;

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

// Longest user name, in bytes: checked at the door of every command, before the name is
// kept anywhere (the login throttle, the settings file).
inline constexpr std::size_t kMaxUserNameBytes = user_names::kMaxBytes;

// Most elements one list or selection may carry (uploads, downloads, deletions), and the most
// files one download may send: a few thousand is plenty for a guest's disk. A request beyond
// it is refused whole, never cut short.
inline constexpr std::size_t kMaxListElements = 10000;
// Deepest folder level below a user's Disk folder that may be created.
inline constexpr std::size_t kMaxFolderDepth = 32;

// Whether a "*"-list holds more elements than kMaxListElements; counted without splitting.
bool tooManyElements(std::string_view list);

// Whether `relative` ("\"-separated, below Disk) names something deeper than kMaxFolderDepth
// folders; `lastIsFile` when its last part is a file rather than a folder.
bool tooDeep(std::string_view relative, bool lastIsFile);

// Whether `name` may name an account (and its folder).
bool isValidUserName(std::string_view name);

// Logs a path or name from `request` that the confinement rules refused (rate-limited).
void reportRefusedPath(const Request& request, std::string_view path);

// Cuts the login key (bindings.h) off the text of a data command and returns it; "" when the
// text carries none. It is the last field, or for "uphabit" all of its first line after the
// user's "|" ("uphabit|ime|USER|rvzkey1=<hex>\r\n"), where the habit text (which may hold "|")
// cannot reach. Only that exact place and form count; what is left is the text a client
// without keys sends.
std::string takeLoginKey(const Command& command, std::string& text);

// Full request handling: lookup, door checks, handler. Empty when nothing is to be sent.
std::string dispatch(const Engine& engine, const Request& request);

}  // namespace ravizo::engine
