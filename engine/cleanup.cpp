#include "engine/cleanup.h"

#include <filesystem>
#include <set>
#include <system_error>

#include "common/security_log.h"
#include "common/storage.h"
#include "engine/account_store.h"
#include "engine/login_date.h"
#include "engine/protocol.h"

namespace ravizo::engine {

void removeStaleAccounts(const Engine& engine) { removeStaleAccounts(engine, todayLoginDate()); }

std::size_t removeStaleAccounts(const Engine& engine, std::string_view today) {
    const std::vector<std::string> stale = staleAccounts(engine, today);
    if (stale.empty()) return 0;
    std::string names;
    for (const std::string& name : stale) names += (names.empty() ? "" : ", ") + name;
    const std::string what = std::to_string(stale.size()) + " without a login for more than " +
                             std::to_string(engine.autoClear) + " days";
    // Files of accounts whose settings stay would be lost for nothing; retry next start.
    if (!engine.accounts().removeAccounts(stale)) {
        LogEngineEvent(EngineEvent::kStaleRemoved, "start-up",
                       "none; the settings file cannot be written, so " + what +
                           " stay until the next start: " + names);
        return 0;
    }
    LogEngineEvent(EngineEvent::kStaleRemoved, "start-up", what + ", with their folders: " + names);
    const std::string removal = engine.removalFolder();
    createFolders(removal);
    for (std::size_t i = 0; i < stale.size(); ++i) {
        std::string folder = engine.userFolder(stale[i]);
        folder.pop_back();
        if (!exists(folder)) continue;
        // Numbered, so a folder left from an earlier run is never in the way.
        std::string target = removal + std::to_string(i);
        for (int n = 0; exists(target); ++n) target = removal + std::to_string(i) + "-" +
                                                      std::to_string(n);
        std::error_code ec;
        std::filesystem::rename(nativePath(folder), nativePath(target), ec);
        if (ec) deleteTree(folder);  // another file system, say: delete it where it stands
    }
    return stale.size();
}

void deleteRemovedFolders(const Engine& engine) {
    const std::string removal = engine.removalFolder();
    for (const FolderEntry& entry : listFolder(removal)) deleteTree(removal + entry.name);
}

std::vector<std::string> staleAccounts(const Engine& engine, std::string_view today) {
    std::vector<std::string> stale;
    if (engine.autoClear <= 0) return stale;
    const std::optional<long> todayNumber = loginDayNumber(today);
    if (!todayNumber) return stale;
    std::set<std::string> seen;  // the first of two same-named keys is the one that counts
    for (const auto& [name, date] : engine.accounts().loginDates()) {
        if (!isValidUserName(name) || !seen.insert(toUpperAscii(name)).second) continue;
        const std::optional<long> day = loginDayNumber(date);
        if (day && *todayNumber - *day > engine.autoClear) stale.push_back(name);
    }
    return stale;
}

bool removeAccount(const Engine& engine, std::string_view name) {
    const bool removed = engine.accounts().removeAccounts({std::string(name)});
    // Files of an account whose settings stay would be lost for nothing; retry next start.
    if (removed) deleteTree(engine.userFolder(name));
    return removed;
}

}  // namespace ravizo::engine
