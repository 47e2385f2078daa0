/*
 * Builds a Site from the settings file and answers the operator tool's questions about accounts
 * and the storage root; openSite has to succeed before anything else. The account queries read the
 * settings file afresh on each call, through profile, and keep no copy. The walks over the storage
 * root find usage, user folders and leftovers from interrupted writes.
 */
#include "admin/site.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <set>

#include "common/fields.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "common/process.h"
#include "common/profile.h"
#include "common/server_settings.h"
#include "common/settings_rules.h"
#include "common/storage.h"
#include "engine/accounts.h"
#include "engine/bindings.h"
#include "engine/login_date.h"
#include "engine/protocol.h"

namespace ravizo::admin {

namespace {

constexpr std::string_view kQuarantineName = ".quarantine";
constexpr std::string_view kUtf16Bom = "\xFF\xFE";

bool startsWithBom(const std::string& nativeFile) {
    FileReader reader;
    if (!reader.open(nativeFile)) return false;
    char head[2];
    // An unreadable file, or one shorter than two bytes, counts as having no settings file; only
    // the UTF-16 little-endian BOM at the start counts as one.
    return reader.read(head, 2) == 2 && std::string_view(head, 2) == kUtf16Bom;
}

// A name a guest's upload or a settings write gives its file while it is written
// (TempFileWriter): the target's name + ".part-" + six characters.
bool isTemporaryName(std::string_view name) {
    constexpr std::string_view kMarker = ".part-";
    // At least one character has to come before the marker. Example: "SYSTEM.INI.part-a1B2c3"
    // passes; ".part-a1B2c3" alone fails (12 bytes, under 13), and so does a suffix holding "_".
    if (name.size() < kMarker.size() + 7) return false;
    const std::string_view marker = name.substr(name.size() - 6 - kMarker.size(), kMarker.size());
    if (marker != kMarker) return false;
    return std::all_of(name.end() - 6, name.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

}  // namespace

profile::Document readSettings(const Site& site) {
    const std::optional<std::string> bytes = readWholeFile(nativePath(site.engine.settingsPath));
    // A missing or unreadable file is parsed as an empty string, so callers see no sections
    // instead of an error.
    return profile::Document::parse(bytes ? *bytes : std::string());
}

bool isServerSection(std::string_view name) {
    return equalsIgnoreCase(name, server_settings::kSection) ||
           equalsIgnoreCase(name, engine::kLoginTimeSection) ||
           equalsIgnoreCase(name, engine::kLoginAddressSection) ||
           equalsIgnoreCase(name, engine::kLoginUseSection) ||
           equalsIgnoreCase(name, engine::kLoginKeySection);
}

std::string defaultSettingsPath() {
    return executableFolder() + std::string(server_settings::kRelativePath);
}

std::optional<Site> openSite(const std::string& settingsPath, std::string* error) {
    const std::string native = nativePath(settingsPath);
    if (!isFile(native) || !readWholeFile(native)) {
        *error = "cannot read the settings file " + native;
        return std::nullopt;
    }
    Site site;
    site.engine.settingsPath = settingsPath;
    // The store lives on the heap under shared ownership. engine.accountStore therefore stays
    // valid when the Site is returned or copied, because every copy shares the same store.
    site.accounts = std::make_shared<engine::AccountStore>(settingsPath);
    site.engine.accountStore = site.accounts.get();
    // What the engine refuses to start with, in its words: a relative ROOTDIR would be
    // taken from wherever the tool runs, an unreadable DISKSIZE as no quota.
    if (std::string problem = settings_rules::startupProblem(settingsPath); !problem.empty()) {
        *error = std::move(problem);
        return std::nullopt;
    }
    const server_settings::Values values = server_settings::read(settingsPath);
    site.engine.rootDir = values.rootDir;
    site.engine.diskSize = values.diskSize;
    site.engine.autoClear = values.autoClear;
    if (!isFolder(nativePath(site.engine.rootDir))) {
        *error = "the storage root " + nativePath(site.engine.rootDir) + " is not a folder";
        return std::nullopt;
    }
    return site;
}

std::vector<Account> listAccounts(const Site& site) {
    const profile::Document settings = readSettings(site);
    std::vector<Account> accounts;
    std::set<std::string> seen;
    for (const std::string& section : settings.sections()) {
        if (isServerSection(section) || !engine::isValidUserName(section)) continue;
        if (settings.get(section, engine::kPasswordKey).empty()) continue;
        Account account;
        account.name = toUpperAscii(section);
        // Sections that differ only in case, such as bob and BOB, give one account; the first one
        // in file order is kept.
        if (!seen.insert(account.name).second) continue;
        // The login date and address are looked up under the section's own spelling, not under the
        // upper-cased name.
        account.lastLogin = settings.get(engine::kLoginTimeSection, section);
        account.address = settings.get(engine::kLoginAddressSection, section);
        const engine::Engine& e = site.engine;
        account.hasDisk = isFolder(nativePath(e.diskFolder(account.name)));
        account.hasSave = isFolder(nativePath(e.saveFolder(account.name)));
        account.hasSettingsFile = startsWithBom(nativePath(e.userSettingsPath(account.name)));
        accounts.push_back(std::move(account));
    }
    // Sorted by upper-case name in byte order, so the result does not depend on the order of
    // sections in the file.
    std::sort(accounts.begin(), accounts.end(),
              [](const Account& a, const Account& b) { return a.name < b.name; });
    return accounts;
}

bool accountExists(const Site& site, std::string_view name) {
    // Reads the file afresh through profile::get; an account with an empty password counts as
    // absent.
    return !profile::get(site.engine.settingsPath, name, engine::kPasswordKey).empty();
}

bool accountKnown(const Site& site, std::string_view name) {
    const profile::Document settings = readSettings(site);
    const std::vector<std::string> sections = settings.sections();
    // A section matches case-insensitively, with or without a password. Login entries also count
    // when no section of that name is left.
    return std::any_of(sections.begin(), sections.end(),
                       [&](const std::string& s) { return equalsIgnoreCase(s, name); }) ||
           !settings.get(engine::kLoginTimeSection, name).empty() ||
           !settings.get(engine::kLoginAddressSection, name).empty();
}

std::string loginDateOf(const Site& site, std::string_view name) {
    return profile::get(site.engine.settingsPath, engine::kLoginTimeSection, name);
}

void measureUsage(const Site& site, std::vector<Account>& accounts,
                  const std::function<void(std::size_t done)>& step) {
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        accounts[i].usedBytes = engine::usedBytes(site.engine, accounts[i].name);
        // step gets the number finished so far, from 1 for the first account up to
        // accounts.size().
        step(i + 1);
    }
}

std::string isoDate(std::string_view loginDate) {
    // Text that loginDayNumber rejects comes back unchanged. Otherwise the parts are picked by
    // position from MM-DD-YYYY: the year from 6 to 9, the month from 0 to 1, the day from 3 to 4.
    if (!engine::loginDayNumber(loginDate)) return std::string(loginDate);
    return std::string(loginDate.substr(6, 4)) + "-" + std::string(loginDate.substr(0, 2)) + "-" +
           std::string(loginDate.substr(3, 2));
}

std::optional<double> quotaPercent(const Site& site, std::uint64_t usedBytes) {
    if (site.engine.diskSize <= 0) return std::nullopt;
    // Example: if the engine counts 128 megabytes against a DISKSIZE of 512, the result is 25.0. A
    // negative size is treated as unlimited too.
    return engine::usedMegabytes(usedBytes) * 100.0 / site.engine.diskSize;
}

std::optional<std::uint64_t> freeBytes(const Site& site) {
    struct statvfs fs {};
    if (statvfs(nativePath(site.engine.rootDir).c_str(), &fs) != 0) return std::nullopt;
    // Blocks free to unprivileged users, times the fragment size: 1000 blocks of 4096 bytes give
    // 4096000.
    return static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
}

SiteEngine engineState(const Site& site, std::string* error) {
    return siteEngineState(nativePath(site.engine.settingsPath), error);
}

namespace {

// Every file below `nativeFolder`, at any depth.
void findFiles(const std::string& nativeFolder, std::vector<std::string>& found) {
    // Uses an explicit stack instead of recursion. Folders are taken off the end, so the order is
    // depth-first and unsorted; uploadLeftovers sorts the result afterwards.
    std::vector<std::string> pending{nativeFolder};
    while (!pending.empty()) {
        const std::string folder = withTrailingSeparator(pending.back());
        pending.pop_back();
        for (const FolderEntry& entry : listFolder(folder)) {
            const std::string path = nativePath(folder + entry.name);
            if (entry.isFolder)
                pending.push_back(path + "/");
            else
                found.push_back(path);
        }
    }
}

// Files with temporary names directly in `nativeFolder` (a settings write cut short).
void findTemporaryFiles(const std::string& nativeFolder, std::vector<std::string>& found) {
    const std::string folder = withTrailingSeparator(nativeFolder);
    for (const FolderEntry& entry : listFolder(folder))
        if (!entry.isFolder && isTemporaryName(entry.name)) found.push_back(folder + entry.name);
}

}  // namespace

std::vector<std::string> uploadLeftovers(
    const Site& site, const std::function<void(std::size_t, std::size_t, std::string_view)>& step) {
    const engine::Engine& e = site.engine;
    std::vector<std::string> found;
    // Uploads are received in the staging folder only: whatever is there is a leftover. A
    // temporary-looking name inside a guest's Disk is the guest's own file and stays.
    findFiles(nativePath(e.stagingFolder()), found);
    std::vector<std::string> folders;
    for (const FolderEntry& entry : listFolder(e.rootDir))
        if (entry.isFolder && !isEngineFolder(site, entry.name)) folders.push_back(entry.name);
    std::sort(folders.begin(), folders.end());
    // SYSTEM.INI is replaced beside itself, at the top of each user folder.
    for (std::size_t i = 0; i < folders.size(); ++i) {
        findTemporaryFiles(nativePath(e.rootDir + folders[i]), found);
        // step runs after each folder, with folders.size() as a total fixed from the start.
        step(i + 1, folders.size(), folders[i]);
    }
    // So is the settings file.
    const std::string settings = nativePath(e.settingsPath);
    // Everything up to and including the last "/" is the settings file's folder: "a/Data/x.ini"
    // gives "a/Data/".
    findTemporaryFiles(settings.substr(0, settings.rfind('/') + 1), found);
    // Sorting merges the three searches into one ordered list.
    std::sort(found.begin(), found.end());
    return found;
}

bool isEngineFolder(const Site& site, std::string_view name) {
    // The name is put in the engine's own path form (root + name + a trailing backslash) and
    // compared as text with the staging and removal folders. The quarantine folder is matched by
    // its name alone.
    const std::string folder = site.engine.rootDir + std::string(name) + "\\";
    return folder == site.engine.stagingFolder() || folder == site.engine.removalFolder() ||
           name == kQuarantineName;
}

std::string quarantineFolder(const Site& site) {
    // Unlike the comparison in isEngineFolder, this gives a native path ending in "/", for use on
    // disk.
    return nativePath(site.engine.rootDir + std::string(kQuarantineName)) + "/";
}

}  // namespace ravizo::admin
