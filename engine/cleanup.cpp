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
    if (engine.autoClear <= 0) return;
    const std::optional<long> todayNumber = loginDayNumber(today);
    if (!todayNumber) return;
    std::set<std::string> seen;  // the first of two same-named keys is the one that counts
    for (const auto& entry : profile::listSection(engine.settingsPath, kLoginTimeSection)) {
        // Named, not bound: clang before 16 cannot capture structured bindings in the lambda.
        const std::string& name = entry.first;
        const std::string& date = entry.second;
        if (!isValidUserName(name) || !seen.insert(toUpperAscii(name)).second) continue;
        const std::optional<long> day = loginDayNumber(date);
        if (!day || *todayNumber - *day <= engine.autoClear) continue;
        const bool removed = profile::edit(engine.settingsPath, [&](profile::Document& d) {
            d.deleteKey(kLoginTimeSection, name);
            forgetBinding(d, name);
            d.deleteSection(name);
        });
        // Files of an account whose settings stay would be lost for nothing; retry next start.
        if (removed) deleteTree(engine.userFolder(name));
    }
}

}  // namespace ravizo::engine
