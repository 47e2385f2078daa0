// The commands of ravizo-admin, one function each. Each prints its result on standard
// output, its complaints on standard error (one line, starting "ravizo-admin: "), and
// returns the program's exit status. Nothing is changed when a command refuses its input.
#pragma once

#include <string>
#include <vector>

#include "admin/identity.h"
#include "admin/site.h"

namespace ravizo::admin {

// Exit statuses, the same for every command (the manual page lists them).
enum Exit : int {
    kOk = 0,
    kProblemsFound = 1,   // check found something wrong
    kBadInput = 2,        // bad usage, or a name or password the engine refuses
    kNoSite = 3,          // settings file or storage root missing or unreadable
    kNoAccount = 4,       // no such account
    kWriteFailed = 5,     // the settings file or a folder could not be written
    kCancelled = 6,       // the operator did not confirm
    kNotEngineUser = 7,   // the storage root or settings file is not the engine's user's
};

int accountsCommand(const Site& site, bool json);
// `fromStdin`: one line from standard input instead of two prompts on the terminal.
int passwdCommand(const Site& site, const std::string& name, bool fromStdin);
int deleteCommand(const Site& site, const std::string& name, bool yes);
int cleanupCommand(const Site& site, bool dryRun);
int usageCommand(const Site& site, bool csv);
// `user` is the engine's user the tool acts as; `mended` what repairOwnership did before
// the tool became that user, reported among the repairs.
int checkCommand(const Site& site, bool repair, const EngineUser& user,
                 const std::vector<std::string>& mended);

// Run as root before becoming `user`: gives every entry under the storage root that is not
// `user`'s to `user` and its group (links themselves, never their targets). What it changed.
std::vector<std::string> repairOwnership(const Site& site, const EngineUser& user);

// Prints "ravizo-admin: " + message on standard error and returns `status`.
int fail(int status, const std::string& message);

}  // namespace ravizo::admin
