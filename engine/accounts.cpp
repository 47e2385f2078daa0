#include "engine/accounts.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include "common/file_io.h"
#include "common/security_log.h"
#include "common/storage.h"
#include "engine/account_store.h"
#include "engine/bindings.h"
#include "engine/login_date.h"
#include "engine/login_throttle.h"
#include "engine/passwords.h"
#include "engine/protocol.h"
#include "engine/registration_limit.h"

namespace ravizo::engine {

namespace {

constexpr std::string_view kUtf16Bom = "\xFF\xFE";

LoginThrottle& throttle() {
    static LoginThrottle instance;
    return instance;
}

RegistrationLimit& registrations() {
    static RegistrationLimit instance;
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
// The stored value it checked against is returned through `stored`. Nullopt when the check's
// turn did not come while the client still waits: such a request gets no answer, since
// "wrong password" would be untrue.
std::optional<PasswordCheck> checkThrottled(const Engine& engine, const Request& request,
                                            std::string_view name, std::string_view given,
                                            std::string* stored) {
    const LoginThrottle::Start start =
        throttle().beginCheck(name, request.source.ip, LoginThrottle::Clock::now());
    if (start == LoginThrottle::Start::kTooLate) return std::nullopt;
    if (start == LoginThrottle::Start::kRefused) return PasswordCheck::kWrong;
    *stored = engine.accounts().password(name);
    // A name without an account costs the same hash as one with an account, so timing
    // tells nobody which names exist.
    PasswordCheck check = stored->empty() ? (burnDummyCheck(given), PasswordCheck::kWrong)
                                          : checkPassword(*stored, given);
    if (check == PasswordCheck::kWrong) {
        // Counted when it happened: the turn may have taken a while.
        if (throttle().recordFailure(name, request.source.ip, LoginThrottle::Clock::now()))
            LogSecurityEvent(SecurityEvent::kLoginLocked, request.source.ipText(),
                             std::string(name) + " from " + request.source.ipText() +
                                 " after repeated wrong passwords");
    } else {
        throttle().recordSuccess(name, request.source.ip);
    }
    return check;
}

// At most one line a minute: while the file cannot be written every login would say the
// same.
void reportSettingsUnwritable(const Engine& engine, const std::string& why) {
    using Clock = std::chrono::steady_clock;
    static std::mutex mutex;
    static std::optional<Clock::time_point> last;
    {
        std::lock_guard lock(mutex);
        const Clock::time_point now = Clock::now();
        if (last && now - *last < std::chrono::minutes(1)) return;
        last = now;
    }
    std::fprintf(stderr,
                 "Corvane: cannot write the settings file %s: %s; logins are not answered "
                 "until it can be written\n",
                 visibleText(nativePath(engine.settingsPath)).c_str(), why.c_str());
}

// Registrations one at a time from the check for a folder without an account to the new
// account's folder, so one never takes the other's new folder for an orphan.
std::mutex& registrationMutex() {
    static std::mutex instance;
    return instance;
}

std::string utcStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// A folder, or a link, in the storage root under `name` in any case while no account has
// the name (left by a restored backup, or an account deleted without its folder) moves to
// <ROOTDIR>.quarantine/, where the operator sees it: registering the name must not hand
// someone else's files to a stranger. A plain file stays; it keeps the account's folder from
// being made. False, with the reason in `why`, when something cannot move.
bool quarantineOrphans(const Engine& engine, const Request& request, const std::string& name,
                       std::string* why) {
    const std::string root = nativePath(engine.rootDir);
    const std::string quarantine = nativePath(engine.quarantineFolder());
    for (const FolderEntry& entry : listFolder(engine.rootDir)) {
        if (!equalsIgnoreCase(entry.name, name)) continue;
        struct stat found {};
        if (::lstat((root + entry.name).c_str(), &found) != 0 || S_ISREG(found.st_mode)) continue;
        if (::mkdir(quarantine.c_str(), 0700) != 0 && errno != EEXIST) {
            *why = "cannot make " + quarantine + ": " + std::strerror(errno);
            return false;
        }
        const std::string base = quarantine + entry.name + "." + utcStamp();
        std::string target = base;
        struct stat st {};
        for (int n = 1; ::lstat(target.c_str(), &st) == 0; ++n)
            target = base + "." + std::to_string(n);
        // rename() moves a link itself, never what it points to.
        if (std::rename((root + entry.name).c_str(), target.c_str()) != 0) {
            *why = "cannot move " + root + entry.name + " aside to " + target + ": " +
                   std::strerror(errno);
            return false;
        }
        LogEngineEvent(EngineEvent::kQuarantined, request.source.ipText(),
                       root + entry.name + " had no account; moved to " + target +
                           " before registering " + name + " from " + request.source.ipText());
    }
    return true;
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
    if (engine.accounts().removeRegistration(name, hash) && !folderWasThere)
        deleteTree(engine.userFolder(name));
}

// A place within the registration limits, given back unless the registration is kept.
class RegistrationPlace {
public:
    explicit RegistrationPlace(const Request& request)
        : ip_(request.source.ip), at_(RegistrationLimit::Clock::now()),
          outcome_(registrations().take(ip_, at_)) {
        if (outcome_ == RegistrationLimit::Outcome::kTaken) return;
        LogSecurityEvent(SecurityEvent::kRegistrationLimited, request.source.ipText(),
                         "registration from " + request.source.ipText() + " refused: " +
                             (outcome_ == RegistrationLimit::Outcome::kAddressFull
                                  ? "limit per address"
                                  : "limit for all addresses") +
                             " reached");
    }
    ~RegistrationPlace() {
        if (taken() && !kept_) registrations().giveBack(ip_, at_);
    }
    RegistrationPlace(const RegistrationPlace&) = delete;
    RegistrationPlace& operator=(const RegistrationPlace&) = delete;

    bool taken() const { return outcome_ == RegistrationLimit::Outcome::kTaken; }
    void keep() { kept_ = true; }

private:
    std::uint32_t ip_;
    RegistrationLimit::Clock::time_point at_;
    RegistrationLimit::Outcome outcome_;
    bool kept_ = false;
};

}  // namespace

std::string diskinfoCommand(const Engine& engine, const Request&) {
    return "diskinfo|" + std::to_string(engine.diskSize) + "|" + std::to_string(engine.autoClear);
}

std::string userregCommand(const Engine& engine, const Request& request) {
    const std::string name = toUpperAscii(request.field(2));
    const std::string_view password = request.field(3);
    const std::string source = request.source.ipText();
    auto refuse = [&](const std::string& why) {
        LogEngineEvent(EngineEvent::kRegistrationRefused, source,
                       "registration of " + name + " from " + source + " refused: " + why);
        return std::string("userregno");
    };
    if (!isAcceptablePassword(password)) return refuse("the password is empty or holds \"|\"");
    if (const std::string why = user_names::newUserNameProblem(name); !why.empty())
        return refuse(why);
    if (!engine.accounts().password(name).empty()) return refuse("the name is taken");
    RegistrationPlace place(request);
    if (!place.taken()) return "userregno";  // a security line says why
    const std::optional<std::string> hash = hashPassword(password);
    if (!hash) return refuse("the password could not be hashed");
    std::lock_guard serial(registrationMutex());
    if (!engine.accounts().password(name).empty()) return refuse("the name is taken");
    if (std::string why; !quarantineOrphans(engine, request, name, &why))
        return refuse("a folder of that name without an account stays: " + why);
    // Without the trailing separator, so a file standing there counts too.
    std::string userPath = engine.userFolder(name);
    userPath.pop_back();
    const bool folderWasThere = exists(userPath);
    std::string failure;
    if (!engine.accounts().createAccount(name, *hash, todayLoginDate(), &failure)) {
        if (failure.empty()) return refuse("the name is taken");
        // "userregno" shows the guest "name taken"; no answer shows "no answer", which is true.
        refuse("cannot write the settings file: " + failure);
        reportSettingsUnwritable(engine, failure);
        return {};
    }
    // An account without its folders would answer every later command with nothing.
    if (!createUserStorage(engine, name)) {
        removeRegistration(engine, name, *hash, folderWasThere);
        return refuse("its folders cannot be made in the storage root");
    }
    place.keep();
    return "userregok";
}

std::string userloginCommand(const Engine& engine, const Request& request) {
    const std::string name = toUpperAscii(request.field(2));
    const std::string_view password = request.field(3);
    std::string stored;
    const std::optional<PasswordCheck> check =
        checkThrottled(engine, request, name, password, &stored);
    if (!check) return {};
    if (*check == PasswordCheck::kWrong) return "userloginno";
    std::optional<std::string> upgraded;
    if (*check == PasswordCheck::kRightButOutdated) upgraded = hashPassword(password);
    // The login key offer; anything else in field 4 is ignored, as a strict engine would.
    const bool keyed = isLoginKey(request.field(4));
    const std::string keyHash = keyed ? loginKeyHash(request.field(4)) : std::string();
    // Without the recorded address none of the user's later commands would be served.
    std::string failure;
    if (!engine.accounts().recordLogin(name, stored, upgraded ? &*upgraded : nullptr,
                                       todayLoginDate(), request.source.ipText(), keyHash,
                                       Engine::unixSeconds(), &failure)) {
        // "Wrong password" would be untrue; no answer shows the guest "no answer".
        if (!failure.empty()) {
            reportSettingsUnwritable(engine, failure);
            return {};
        }
        return "userloginno";
    }
    createUserFolders(engine, name);
    return keyed ? "userloginok|rvzkey1" : "userloginok";
}

std::string userpassCommand(const Engine& engine, const Request& request) {
    const std::string name = toUpperAscii(request.field(2));
    const std::string_view newPassword = request.field(4);
    std::string stored;
    const std::optional<PasswordCheck> check =
        checkThrottled(engine, request, name, request.field(3), &stored);
    if (!check) return {};
    if (*check == PasswordCheck::kWrong) return "userpassno";
    std::string failure;
    if (replacePassword(engine, name, newPassword, &stored, &failure)) return "userpassok";
    // The client takes "userpassno" for a wrong old password.
    if (!failure.empty()) {
        reportSettingsUnwritable(engine, failure);
        return {};
    }
    return "userpassno";
}

std::string usersizeCommand(const Engine& engine, const Request& request) {
    const std::string name = toUpperAscii(request.field(2));
    const std::string used = formatMegabytes(usedMegabytes(usedBytes(engine, name)));
    engine.accounts().setUsedSize(name, used);
    return "usersize|" + std::to_string(engine.diskSize) + "|" + used;
}

std::string userlogoutCommand(const Engine& engine, const Request& request) {
    const std::string_view key = request.field(3);
    if (isLoginKey(key))
        engine.accounts().endKey(toUpperAscii(request.field(2)), loginKeyHash(key));
    // The same answer whether or not the key was held: it tells nobody which keys exist.
    return "userlogoutok";
}

std::string loginAddress(const Engine& engine, std::string_view user) {
    return engine.accounts().binding(user).address;
}

bool isAcceptablePassword(std::string_view password) {
    // An empty password would make an account that does not count as one; one with "|"
    // could never be sent in a login's fields.
    return !password.empty() && password.find('|') == std::string_view::npos;
}

bool replacePassword(const Engine& engine, std::string_view name, std::string_view password,
                     const std::string* expected, std::string* writeFailure) {
    if (!isAcceptablePassword(password)) return false;
    const std::optional<std::string> hash = hashPassword(password);
    if (!hash) return false;
    return engine.accounts().replacePassword(name, *hash, expected, writeFailure);
}

std::uint64_t usedBytes(const Engine& engine, std::string_view user) {
    return treeSize(engine.diskFolder(user));
}

}  // namespace ravizo::engine
