// check [--repair]: whether the settings file and the storage root agree. Problems go to
// standard output one line each ("problem: ..."), what --repair did as "repaired: ...".
// Only what cannot lose anything is repaired: missing folders and SYSTEM.INI files are
// created, upload leftovers removed while no engine runs. Settings entries are reported,
// never rewritten: which of two disagreeing records is right is the operator's call.
#include <cstdio>
#include <map>
#include <set>

#include "admin/commands.h"
#include "admin/printable.h"
#include "admin/progress.h"
#include "common/fields.h"
#include "common/file_io.h"
#include "common/storage.h"
#include "engine/accounts.h"
#include "engine/bindings.h"
#include "engine/login_date.h"
#include "engine/protocol.h"

namespace ravizo::admin {

namespace {

constexpr std::string_view kUtf16Bom = "\xFF\xFE";
constexpr std::string_view kHashPrefix = "$argon2id$";

class Report {
public:
    explicit Report(bool repair) : repair_(repair) {}

    bool repairing() const { return repair_; }
    void problem(const std::string& text) {
        std::printf("problem: %s\n", terminalText(text).c_str());
        ++problems_;
    }
    void repaired(const std::string& text) {
        std::printf("repaired: %s\n", terminalText(text).c_str());
    }
    void note(const std::string& text) { std::printf("note: %s\n", terminalText(text).c_str()); }
    int problems() const { return problems_; }

private:
    bool repair_;
    int problems_ = 0;
};

void checkSettings(const Site& site, Report& report) {
    const profile::Document settings = readSettings(site);
    std::set<std::string> accounts;
    for (const std::string& section : settings.sections()) {
        if (isServerSection(section)) continue;
        if (!engine::isValidUserName(section)) {
            report.problem("section [" + section + "] is not a user name the engine accepts");
            continue;
        }
        const std::string password = settings.get(section, engine::kPasswordKey);
        if (password.empty()) {
            report.problem("section [" + section + "] has no password, so it is no account "
                           "(ravizo-admin delete " + section + " removes it)");
        } else {
            accounts.insert(toUpperAscii(section));
            if (!password.starts_with(kHashPrefix))
                report.note(toUpperAscii(section) + ": password stored in the clear; it is "
                            "hashed at the next login or by ravizo-admin passwd");
        }
        for (const auto& [key, value] : settings.listSection(section)) {
            if (!equalsIgnoreCase(key, engine::kPasswordKey) &&
                !equalsIgnoreCase(key, engine::kUsedSizeKey))
                report.problem("section [" + section + "] holds a line that is neither " +
                               std::string(engine::kPasswordKey) + " nor " +
                               std::string(engine::kUsedSizeKey) + ": \"" + key +
                               (value.empty() ? "" : "=" + value) + "\"");
        }
    }
    for (const auto& [name, date] : settings.listSection(engine::kLoginTimeSection)) {
        if (!accounts.count(toUpperAscii(name)))
            report.problem("login date for " + name + ", which has no account");
        else if (!engine::loginDayNumber(date))
            report.problem(name + ": login date \"" + date +
                           "\" is not MM-DD-YYYY; the cleanup never removes this account");
    }
    for (const auto& [name, address] : settings.listSection(engine::kLoginAddressSection)) {
        if (!accounts.count(toUpperAscii(name)))
            report.problem("address binding for " + name + ", which has no account");
    }
    for (const auto& [name, time] : settings.listSection(engine::kLoginUseSection)) {
        if (!accounts.count(toUpperAscii(name)))
            report.problem("binding use time for " + name + ", which has no account");
    }
    for (const auto& [name, keys] : settings.listSection(engine::kLoginKeySection)) {
        if (!accounts.count(toUpperAscii(name)))
            report.problem("login keys for " + name + ", which has no account");
    }
}

void checkFolders(const Site& site, const std::vector<Account>& accounts, Report& report) {
    const engine::Engine& e = site.engine;
    for (const Account& a : accounts) {
        for (const auto& [present, folder] :
             {std::pair{a.hasDisk, e.diskFolder(a.name)}, std::pair{a.hasSave, e.saveFolder(a.name)}}) {
            if (present) continue;
            const std::string native = nativePath(folder);
            if (report.repairing() && createFolders(folder))
                report.repaired("created " + native);
            else
                report.problem(a.name + ": folder " + native + " is missing");
        }
        if (a.hasSettingsFile) continue;
        const std::string file = nativePath(e.userSettingsPath(a.name));
        if (exists(file)) {
            report.problem(a.name + ": " + file + " is not a UTF-16LE profile file");
        } else if (report.repairing() && createFolders(e.userFolder(a.name)) &&
                   createFileIfAbsent(file, kUtf16Bom)) {
            report.repaired("created " + file);
        } else {
            report.problem(a.name + ": " + file + " is missing");
        }
    }
    std::set<std::string> names;
    for (const Account& a : accounts) names.insert(a.name);
    for (const FolderEntry& entry : listFolder(e.rootDir)) {
        if (entry.isFolder && !names.count(entry.name) && !isEngineFolder(site, entry.name))
            report.problem("folder " + nativePath(e.rootDir + entry.name) +
                           " has no account (not repaired: it may hold a guest's files)");
    }
}

void checkLeftovers(const Site& site, Report& report) {
    std::vector<std::string> leftovers;
    {
        Progress progress("checking", 0);
        leftovers = uploadLeftovers(site, [&](std::size_t done, std::size_t total,
                                              std::string_view folder) {
            progress.setTotal(total);
            progress.update(done, folder);
        });
    }
    if (leftovers.empty()) return;
    const bool canRemove = report.repairing() && !engineRunning(site);
    if (report.repairing() && !canRemove)
        report.note("the engine is running: upload leftovers are kept (one may be in use)");
    for (const std::string& path : leftovers) {
        if (canRemove && deleteTree(path))
            report.repaired("removed upload leftover " + path);
        else
            report.problem("upload leftover " + path);
    }
}

}  // namespace

int checkCommand(const Site& site, bool repair) {
    Report report(repair);
    checkSettings(site, report);
    checkFolders(site, listAccounts(site), report);
    checkLeftovers(site, report);
    if (report.problems() == 0) std::printf("no problems found\n");
    return report.problems() == 0 ? kOk : kProblemsFound;
}

}  // namespace ravizo::admin
