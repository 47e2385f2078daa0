#include "engine/cleanup.h"

#include <set>

#include "common/profile.h"
#include "common/storage.h"
#include "engine/accounts.h"
#include "engine/bindings.h"
#include "engine/login_date.h"
#include "engine/protocol.h"

namespace ravizo::engine {

void removeStaleAccounts(const Engine& engine) { removeStaleAccounts(engine, todayLoginDate()); }

void removeStaleAccounts(const Engine& engine, std::string_view today) {
    for (const std::string& name : staleAccounts(engine, today)) removeAccount(engine, name);
}

std::vector<std::string> staleAccounts(const Engine& engine, std::string_view today) {
    std::vector<std::string> stale;
    if (engine.autoClear <= 0) return stale;
    const std::optional<long> todayNumber = loginDayNumber(today);
    if (!todayNumber) return stale;
    std::set<std::string> seen;  // the first of two same-named keys is the one that counts
    for (const auto& [name, date] : profile::listSection(engine.settingsPath, kLoginTimeSection)) {
        if (!isValidUserName(name) || !seen.insert(toUpperAscii(name)).second) continue;
        const std::optional<long> day = loginDayNumber(date);
        if (day && *todayNumber - *day > engine.autoClear) stale.push_back(name);
    }
    return stale;
}

bool removeAccount(const Engine& engine, std::string_view name) {
    const bool removed = profile::edit(engine.settingsPath, [&](profile::Document& d) {
        d.deleteKey(kLoginTimeSection, name);
        forgetBinding(d, name);
        d.deleteSection(name);
    });
    // Files of an account whose settings stay would be lost for nothing; retry next start.
    if (removed) deleteTree(engine.userFolder(name));
    return removed;
}

}  // namespace ravizo::engine
