// The engine's settings file and storage root as the operator tool sees them. Everything
// that reads or changes accounts goes through the engine's own functions (engine/accounts.h,
// engine/cleanup.h) and the shared profile files, so the tool and a running engine take the
// same file lock and replace the settings file the same atomic way.
//
// A Site is built once per run and read-only afterwards; the functions below are called
// from the one thread of the tool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/profile.h"
#include "common/site_lock.h"
#include "engine/account_store.h"
#include "engine/engine.h"

namespace ravizo::admin {

struct Site {
    engine::Engine engine;  // settingsPath, rootDir, diskSize and autoClear as the engine reads them
    std::shared_ptr<engine::AccountStore> accounts;  // what engine.accountStore points to
};

// Where the engine beside this program keeps its settings: the executable's folder +
// "Data\MavrelData.ini", the way the engine finds its own.
std::string defaultSettingsPath();

// Reads the settings the way the engine does at start-up. Nullopt, with `error` set, when
// the file cannot be read, when the engine would refuse to start with it (its own line,
// common/settings_rules.h) or when the storage root is not a folder.
std::optional<Site> openSite(const std::string& settingsPath, std::string* error);

// The settings file parsed once, for walks over every section; empty when unreadable.
profile::Document readSettings(const Site& site);

// Whether a section of the settings file is the server's own rather than an account's.
bool isServerSection(std::string_view name);

// One account as the settings file and the storage root have it.
struct Account {
    std::string name;       // upper case, as the folder is named
    std::string lastLogin;  // as stored (MM-DD-YYYY); empty when none is recorded
    std::string address;    // the address its data commands are bound to; empty when none
    bool hasDisk = false, hasSave = false, hasSettingsFile = false;
    std::uint64_t usedBytes = 0;  // filled by measureUsage
};

// Every account (a section with a password, other than the server's own), sorted by name.
std::vector<Account> listAccounts(const Site& site);

// Whether `name` has an account (a non-empty password).
bool accountExists(const Site& site, std::string_view name);

// Whether anything of `name` is in the settings file: a section, a login date or an
// address binding (what delete removes).
bool accountKnown(const Site& site, std::string_view name);

// The stored login date (MM-DD-YYYY) of `name`, or "".
std::string loginDateOf(const Site& site, std::string_view name);

// Fills usedBytes of each account by the engine's own count; `step` runs after each one.
void measureUsage(const Site& site, std::vector<Account>& accounts,
                  const std::function<void(std::size_t done)>& step);

// The login date as YYYY-MM-DD, or the stored text when it is not a date.
std::string isoDate(std::string_view loginDate);

// Used size as a share of the quota in percent; nullopt when the quota is 0 (unlimited).
std::optional<double> quotaPercent(const Site& site, std::uint64_t usedBytes);

// Bytes free for an unprivileged user on the file system of the storage root; nullopt when
// the system does not say.
std::optional<std::uint64_t> freeBytes(const Site& site);

// Whether this site's engine runs now: whether the lock beside the settings file is held
// (common/site_lock.h). Engines of other settings files do not count. When the lock cannot
// be asked, `unknown` with `error` set: callers hold back as if it ran.
SiteEngine engineState(const Site& site, std::string* error);

// Files that interrupted uploads and settings writes left behind (native paths, sorted).
// `step(done, total, folder)` runs after each folder of the storage root is searched.
std::vector<std::string> uploadLeftovers(
    const Site& site, const std::function<void(std::size_t, std::size_t, std::string_view)>& step);

// Whether a folder directly under the storage root is the engine's own, not a user's.
bool isEngineFolder(const Site& site, std::string_view name);

// Where the engine moves a folder without an account before a registration of its name
// (native path, with the trailing "/").
std::string quarantineFolder(const Site& site);

}  // namespace ravizo::admin
