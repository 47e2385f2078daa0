// Removal of accounts unused for more than AUTOCLEAR days, run once at start-up.
//
// Ages are differences of login day numbers (login_date.h), compared strictly: an account
// last used exactly AUTOCLEAR days ago stays. An entry whose date is not MM-DD-YYYY or whose
// name is no valid user name is left alone, and nothing but storage root + name is deleted.
//
// However many accounts are stale, the settings file is written once, and the start is not
// held up by deleting their files: each user folder is renamed into the removal folder
// (Engine::removalFolder(), a quick rename each) before serving, and main deletes that
// folder's contents on a thread of its own while the engine serves. Renaming first, rather
// than deleting in place later, keeps a name that is registered again meanwhile from losing
// its new folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"

namespace ravizo::engine {

// Removes stale accounts as of today; does nothing when engine.autoClear is 0 or less.
void removeStaleAccounts(const Engine& engine);

// The same as of `today` (MM-DD-YYYY): every stale account's login date, binding and section
// go from the settings file in one write, then its folder moves into the removal folder.
// Returns how many accounts were removed.
std::size_t removeStaleAccounts(const Engine& engine, std::string_view today);

// Deletes what waits in the removal folder (also what an earlier run left there).
void deleteRemovedFolders(const Engine& engine);

// The names removeStaleAccounts(engine, today) would remove, in file order, as they
// are written under "USERLOGINTIME". Reads only.
std::vector<std::string> staleAccounts(const Engine& engine, std::string_view today);

// Removes one account: its login date, its binding and its section in one write, then its
// folder. False, with nothing deleted, when the settings file cannot be written; a folder
// that cannot be deleted entirely is left as far as it got.
bool removeAccount(const Engine& engine, std::string_view name);

}  // namespace ravizo::engine
