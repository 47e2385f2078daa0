#include "engine/accounts.h"

#include <cmath>
#include <cstdio>

#include "common/file_io.h"
#include "common/profile.h"
#include "common/security_log.h"
#include "common/storage.h"
#include "engine/bindings.h"
#include "engine/login_date.h"
#include "engine/login_throttle.h"
#include "engine/passwords.h"
#include "engine/protocol.h"

namespace ravizo::engine {

namespace {

constexpr std::string_view kUtf16Bom = "\xFF\xFE";

LoginThrottle& throttle() {
    static LoginThrottle instance;
    return instance;
}

}  // namespace

// Megabytes as the client reads them: at most seven significant digits, no trailing zeros,
// no point when whole, no zero before the point (.25).
std::string formatMegabytes(float megabytes) {
    char text[64];
    if (megabytes >= 1e7f)
        std::snprintf(text, sizeof text, "%.0f", megabytes);
    else
        std::snprintf(text, sizeof text, "%.7g", megabytes);
    std::string out = text;
    if (out.rfind("0.", 0) == 0) out.erase(0, 1);
    return out;
}

float usedMegabytes(std::uint64_t bytes) {
    double megabytes = static_cast<double>(bytes) / 1024.0 / 1024.0;
    return static_cast<float>(std::nearbyint(megabytes * 100.0) / 100.0);
}

namespace {

// Checks a password the way both "userlogin" and "userpass" do, throttled per name and
// address, and per address whatever the name; a refusal comes before any lookup or hash.
// The stored value it checked against is returned through `stored`.
PasswordCheck checkThrottled(const Engine& engine, const Request& request, std::string_view name,
                             std::string_view given, std::string* stored) {
    const auto now = LoginThrottle::Clock::now();
    if (!throttle().startCheck(name, request.source.ip, now)) return PasswordCheck::kWrong;
    *stored = profile::get(engine.settingsPath, name, kPasswordKey);
    // A name without an account costs the same hash as one with an account, so timing
    // tells nobody which names exist.
    PasswordCheck check = stored->empty() ? (burnDummyCheck(given), PasswordCheck::kWrong)
                                          : checkPassword(*stored, given);
    if (check == PasswordCheck::kWrong) {
        if (throttle().recordFailure(name, request.source.ip, now))
            LogSecurityEvent(SecurityEvent::kLoginLocked, std::string(name) + " from " +
                                                              request.source.ipText() +
                                                              " after repeated wrong passwords");
    } else {
        throttle().recordSuccess(name, request.source.ip);
    }
    return check;
}

bool createUserFolders(const Engine& engine, std::string_view name) {
    return createFolders(engine.saveFolder(name)) && createFolders(engine.diskFolder(name));
}

// The user folder with its Save, Disk and settings file. False when any is missing after.
bool createUserStorage(const Engine& engine, std::string_view name) {
    if (!createUserFolders(engine, name)) return false;
    const std::string settings = nativePath(engine.userSettingsPath(name));
    return createFileIfAbsent(settings, kUtf16Bom) || isFile(engine.userSettingsPath(name));
}

// Takes back a registration that could not be completed, unless the account has changed
// since (its password is no longer the one this registration stored).
void removeRegistration(const Engine& engine, std::string_view name, const std::string& hash,
                        bool folderWasThere) {
    bool removed = false;
    profile::edit(engine.settingsPath, [&](profile::Document& d) {
        if (d.get(name, kPasswordKey) != hash) return;
        d.deleteSection(name);
        d.deleteKey(kLoginTimeSection, name);
        if (d.listSection(kLoginTimeSection).empty()) d.deleteSection(kLoginTimeSection);
        removed = true;
    });
    if (removed && !folderWasThere) deleteTree(engine.userFolder(name));
}

}  // namespace

std::string diskinfoCommand(const Engine& engine, const Request&) {
    return "diskinfo|" + std::to_string(engine.diskSize) + "|" + std::to_string(engine.autoClear);
}

std::string userregCommand(const Engine& engine, const Request& request) {
    const std::string name = toUpperAscii(request.field(2));
    const std::string_view password = request.field(3);
    if (!isAcceptablePassword(password)) return "userregno";
    if (!profile::get(engine.settingsPath, name, kPasswordKey).empty()) return "userregno";
    const std::optional<std::string> hash = hashPassword(password);
    if (!hash) return "userregno";
    // Without the trailing separator, so a file standing there counts too.
    std::string userPath = engine.userFolder(name);
    userPath.pop_back();
    const bool folderWasThere = exists(userPath);
    bool created = false;
    const bool saved = profile::edit(engine.settingsPath, [&](profile::Document& d) {
        if (!d.get(name, kPasswordKey).empty()) return;  // a racing registration came first
        d.write(name, kPasswordKey, *hash);
        d.write(kLoginTimeSection, name, todayLoginDate());
        created = true;
    });
    if (!created || !saved) return "userregno";
    // An account without its folders would answer every later command with nothing.
    if (!createUserStorage(engine, name)) {
        removeRegistration(engine, name, *hash, folderWasThere);
        return "userregno";
    }
    return "userregok";
}

std::string userloginCommand(const Engine& engine, const Request& request) {
    const std::string name = toUpperAscii(request.field(2));
    const std::string_view password = request.field(3);
    std::string stored;
    const PasswordCheck check = checkThrottled(engine, request, name, password, &stored);
    if (check == PasswordCheck::kWrong) return "userloginno";
    std::optional<std::string> upgraded;
    if (check == PasswordCheck::kRightButOutdated) upgraded = hashPassword(password);
    bool recorded = false;
    const bool saved = profile::edit(engine.settingsPath, [&](profile::Document& d) {
        const std::string current = d.get(name, kPasswordKey);
        if (current.empty()) return;
        // A racing login may have upgraded it already, or a racing "userpass" changed it.
        if (upgraded && current == stored) d.write(name, kPasswordKey, *upgraded);
        d.write(kLoginTimeSection, name, todayLoginDate());
        recordBinding(d, name, request.source.ipText(), Engine::unixSeconds());
        recorded = true;
    });
    // Without the recorded address none of the user's later commands would be served.
    if (!recorded || !saved) return "userloginno";
    createUserFolders(engine, name);
    return "userloginok";
}

std::string userpassCommand(const Engine& engine, const Request& request) {
    const std::string name = toUpperAscii(request.field(2));
    const std::string_view newPassword = request.field(4);
    std::string stored;
    if (checkThrottled(engine, request, name, request.field(3), &stored) == PasswordCheck::kWrong)
        return "userpassno";
    return replacePassword(engine, name, newPassword, &stored) ? "userpassok" : "userpassno";
}

std::string usersizeCommand(const Engine& engine, const Request& request) {
    const std::string name = toUpperAscii(request.field(2));
    const std::string used = formatMegabytes(usedMegabytes(usedBytes(engine, name)));
    profile::write(engine.settingsPath, name, kUsedSizeKey, used);
    return "usersize|" + std::to_string(engine.diskSize) + "|" + used;
}

std::string loginAddress(const Engine& engine, std::string_view user) {
    return profile::get(engine.settingsPath, kLoginAddressSection, user);
}

bool isAcceptablePassword(std::string_view password) {
    // An empty password would make an account that does not count as one; one with "|"
    // could never be sent in a login's fields.
    return !password.empty() && password.find('|') == std::string_view::npos;
}

bool replacePassword(const Engine& engine, std::string_view name, std::string_view password,
                     const std::string* expected) {
    if (!isAcceptablePassword(password)) return false;
    const std::optional<std::string> hash = hashPassword(password);
    if (!hash) return false;
    bool changed = false;
    const bool saved = profile::edit(engine.settingsPath, [&](profile::Document& d) {
        const std::string current = d.get(name, kPasswordKey);
        if (expected ? current != *expected : current.empty()) return;  // changed meanwhile
        d.write(name, kPasswordKey, *hash);
        changed = true;
    });
    return changed && saved;
}

std::uint64_t usedBytes(const Engine& engine, std::string_view user) {
    return treeSize(engine.diskFolder(user));
}

}  // namespace ravizo::engine
