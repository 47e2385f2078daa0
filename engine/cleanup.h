// Removal of accounts unused for more than AUTOCLEAR days, run once at start-up before any
// request is served.
//
// Ages are differences of login day numbers (login_date.h), compared strictly: an account
// last used exactly AUTOCLEAR days ago stays. An entry whose date is not MM-DD-YYYY or whose
// name is no valid user name is left alone, and nothing but storage root + name is deleted.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace ravizo::engine {

// Removes stale accounts as of today; does nothing when engine.autoClear is 0 or less.
void removeStaleAccounts(const Engine& engine);

// The same as of `today` (MM-DD-YYYY). For each stale entry, in file order: its login date,
// its login address and its section go from the settings file in one step, then the user's
// folder is deleted.
void removeStaleAccounts(const Engine& engine, std::string_view today);

// The names removeStaleAccounts(engine, today) would remove, in the order it would, as they
// are written under "USERLOGINTIME". Reads only.
std::vector<std::string> staleAccounts(const Engine& engine, std::string_view today);

// Removes one account: its login date, its login address and its section in one write, then
// its folder. False, with nothing deleted, when the settings file cannot be written; a folder
// that cannot be deleted entirely is left as far as it got.
bool removeAccount(const Engine& engine, std::string_view name);

}  // namespace ravizo::engine
