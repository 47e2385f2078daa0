// check [--repair]: whether the settings file and the storage root agree. Problems go to
// standard output one line each ("problem: ..."), what --repair did as "repaired: ...".
// Only what cannot lose anything is repaired: missing folders and SYSTEM.INI files are
// created, upload leftovers removed while no engine runs, entries of the storage root given
// back to the engine's user (as root, before the tool becomes that user). Settings entries
// and quarantined folders are reported, never changed: what is right is the operator's call.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "admin/commands.h"
#include "admin/ownership.h"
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

// Written as the whole content of a SYSTEM.INI that the repair creates, so the new file starts as
// an empty UTF-16LE profile rather than a zero-byte file.
constexpr std::string_view kUtf16Bom = "\xFF\xFE";
// A password value that starts with this prefix counts as hashed; any other non-empty value only
// produces a note, which does not add to the problem count.
constexpr std::string_view kHashPrefix = "$argon2id$";

// Collects the output of one check run. Only problem() adds to the count that checkCommand turns
// into the exit status; repaired() and note() only print. Every line passes through terminalText,
// because names and values come from the settings file as they stand.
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

// Builds the set of accounts first: sections with an accepted user name and a non-empty password,
// upper-cased. Only then does it check the login-date, address, binding-use and login-key sections
// against that set, so the set must be complete before those loops run.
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
        // A section without a password never enters `accounts`, so any login date or binding under
        // its name is also reported as having no account.
        if (password.empty()) {
            report.problem("section [" + section + "] has no password, so it is no account "
                           "(ravizo-admin delete " + section + " removes it)");
        } else {
            // Upper-cased so that the lookups below match regardless of case: an entry "alice" in
            // a login section finds the section [Alice].
            accounts.insert(toUpperAscii(section));
            if (!password.starts_with(kHashPrefix))
                report.note(toUpperAscii(section) + ": password stored in the clear; it is "
                            "hashed at the next login or by ravizo-admin passwd");
        }
        // Keys are compared ignoring case. A key with an empty value is shown without "=", so a
        // bare line appears in the report exactly as a key.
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

// Checks each account's Disk and Save folders, then its SYSTEM.INI, then lists folders under the
// storage root that belong to no account. Repairs only create things and are tried only with
// --repair; a repair that fails is still counted as a problem.
void checkFolders(const Site& site, const std::vector<Account>& accounts, Report& report) {
    const engine::Engine& e = site.engine;
    for (const Account& a : accounts) {
        // The two pairs let one loop body handle both folders; `present` is the flag listAccounts
        // set for that folder.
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
        // A file that exists but is not recognised as a settings file is only reported, never
        // overwritten; creation is tried only when nothing is at that path.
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
        // Names are compared exactly as listed, and the engine's own folders are excluded, so only
        // unclaimed folders are reported.
        if (entry.isFolder && !names.count(entry.name) && !isEngineFolder(site, entry.name))
            report.problem("folder " + nativePath(e.rootDir + entry.name) +
                           " has no account (not repaired: it may hold a guest's files)");
    }
}

// Reports every entry under the storage root whose owner is not the engine's user; nothing is
// changed here. When --repair is given without root, the message explains why the entry stays as
// it is.
void checkOwnership(const Site& site, const EngineUser& user, Report& report) {
    walkForeignEntries(
        nativePath(site.engine.rootDir), user.uid,
        [&](const ForeignEntry& entry, int, const char*) {
            // The folder descriptor and entry name go unused here; repairOwnership needs them for
            // fchownat.
            const char* kind = entry.isFolder ? "folder " : entry.isLink ? "link " : "file ";
            report.problem(kind + entry.path + " belongs to " + userName(entry.owner) +
                           ", not to the engine's user " + user.name +
                           (report.repairing() && geteuid() != 0
                                ? " (only root can give it back)"
                                : ""));
        },
        [&](const std::string& path, const std::string& reason) {
            report.problem("cannot read folder " + path + ": " + reason);
        });
}

// Each entry of the quarantine folder is one problem; none is moved or deleted.
void checkQuarantine(const Site& site, Report& report) {
    const std::string folder = quarantineFolder(site);
    for (const FolderEntry& entry : listFolder(folder))
        report.problem("quarantined " + folder + entry.name + " (a folder without an account, "
                       "moved aside when its name was registered again; not repaired: it "
                       "may hold a guest's files)");
}

void checkLeftovers(const Site& site, Report& report) {
    std::vector<std::string> leftovers;
    {
        Progress progress("checking", 0);
        leftovers = uploadLeftovers(site, [&](std::size_t done, std::size_t total,
                                              std::string_view folder) {
            // Progress starts with a total of 0; the walk passes the real total with each
            // callback, so it is set again every time.
            progress.setTotal(total);
            progress.update(done, folder);
        });
    }
    if (leftovers.empty()) return;
    std::string error;
    // The engine's state is asked only when repairing. Otherwise it counts as stopped, which
    // prints no note, and canRemove is false anyway.
    const SiteEngine engine = report.repairing() ? engineState(site, &error) : SiteEngine::stopped;
    // An unknown state keeps the leftovers, just as a running engine does.
    const bool canRemove = report.repairing() && engine == SiteEngine::stopped;
    if (engine == SiteEngine::running)
        report.note("the engine is running: upload leftovers are kept (one may be in use)");
    else if (engine == SiteEngine::unknown)
        report.note("cannot tell whether the engine runs (" + error +
                    "): upload leftovers are kept");
    for (const std::string& path : leftovers) {
        // A leftover that deleteTree cannot remove stays a problem.
        if (canRemove && deleteTree(path))
            report.repaired("removed upload leftover " + path);
        else
            report.problem("upload leftover " + path);
    }
}

}  // namespace

// Changes ownership relative to the descriptor of the containing folder, with AT_SYMLINK_NOFOLLOW,
// so a link itself changes owner and its target does not. Failed changes and unreadable folders
// are skipped silently; only successful changes are returned.
std::vector<std::string> repairOwnership(const Site& site, const EngineUser& user) {
    std::vector<std::string> mended;
    walkForeignEntries(
        nativePath(site.engine.rootDir), user.uid,
        [&](const ForeignEntry& entry, int folderFd, const char* name) {
            if (::fchownat(folderFd, name, user.uid, user.gid, AT_SYMLINK_NOFOLLOW) == 0)
                mended.push_back(entry.path + " belonged to " + userName(entry.owner) +
                                 ", now to " + user.name);
        },
        [](const std::string&, const std::string&) {});
    return mended;
}

// Prints the ownership repairs done as root first, then runs the checks in a fixed order. The
// problem count alone decides between kOk and kProblemsFound.
int checkCommand(const Site& site, bool repair, const EngineUser& user,
                 const std::vector<std::string>& mended) {
    Report report(repair);
    for (const std::string& line : mended) report.repaired(line);
    checkSettings(site, report);
    checkFolders(site, listAccounts(site), report);
    checkOwnership(site, user, report);
    checkQuarantine(site, report);
    checkLeftovers(site, report);
    if (report.problems() == 0) std::printf("no problems found\n");
    return report.problems() == 0 ? kOk : kProblemsFound;
}

}  // namespace ravizo::admin
