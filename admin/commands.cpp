/*
 * Implements the subcommands other than check. Each one works on an opened Site, prints a table,
 * JSON or CSV on standard output, reports refusals through fail() on standard error, and returns
 * an Exit status. passwd and delete validate the name before any lookup and change the settings
 * only after every input check has passed. Shared helpers measure usage with a progress bar,
 * format megabytes and quota percentages, and read lines or secrets from standard input.
 */
#include "admin/commands.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>

#include "admin/printable.h"
#include "admin/progress.h"
#include "common/fields.h"
#include "common/password_rules.h"
#include "common/storage.h"
#include "engine/accounts.h"
#include "engine/cleanup.h"
#include "engine/login_date.h"
#include "engine/protocol.h"

namespace ravizo::admin {

namespace {

// Used size of each account, with the progress bar while it walks.
std::vector<Account> accountsWithUsage(const Site& site) {
    std::vector<Account> accounts = listAccounts(site);
    Progress progress("measuring", accounts.size());
    // `done` counts the accounts already measured, so done-1 indexes the one just finished: after
    // the first account, done is 1 and the bar shows accounts[0].
    measureUsage(site, accounts,
                 [&](std::size_t done) {
                     progress.update(done, terminalText(accounts[done - 1].name));
                 });
    return accounts;
}

std::string decimal(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// Binary megabytes with two decimals: 1572864 bytes / 1024 / 1024 = 1.5, printed "1.50".
std::string megabytes(std::uint64_t bytes) {
    return decimal(static_cast<double>(bytes) / 1024.0 / 1024.0);
}

// Prints "-" when quotaPercent gives no value; otherwise one decimal, so 12.34 becomes "12.3%".
std::string percentText(const Site& site, std::uint64_t bytes) {
    const std::optional<double> percent = quotaPercent(site, bytes);
    if (!percent) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", *percent);
    return text;
}

// Yields "ok", or for instance "missing Save SYSTEM.INI" when both of those are absent.
std::string missingFolders(const Account& account) {
    std::vector<std::string_view> missing;
    if (!account.hasDisk) missing.push_back("Disk");
    if (!account.hasSave) missing.push_back("Save");
    if (!account.hasSettingsFile) missing.push_back("SYSTEM.INI");
    if (missing.empty()) return "ok";
    std::string out = "missing";
    for (std::string_view m : missing) out += " " + std::string(m);
    return out;
}

// Names the engine refuses are refused here the same way, before anything is looked up.
int refuseName(const std::string& name) {
    return fail(kBadInput, "\"" + terminalText(name) + "\" is not a user name the engine accepts");
}

// One line from standard input without its line end; nullopt at the end of input.
std::optional<std::string> readLine() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    // Drops a trailing carriage return, so "secret\r\n" from a CRLF file yields "secret".
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// Prompts on standard error and reads a line from the terminal with echo switched off.
std::optional<std::string> readSecret(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    termios saved{};
    // tcgetattr fails when standard input is not a terminal, such as a pipe; the line is then read
    // without touching any terminal settings.
    const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // ECHONL still echoes the newline while ECHO is off, so the next prompt starts on its own
        // line.
        quiet.c_lflag |= ECHONL;
        // TCSAFLUSH also discards input typed before the prompt.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::optional<std::string> line = readLine();
    // The saved settings are restored whether or not a line was read, including at end of input.
    if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    return line;
}

}  // namespace

int fail(int status, const std::string& message) {
    std::fprintf(stderr, "ravizo-admin: %s\n", message.c_str());
    return status;
}

int accountsCommand(const Site& site, bool json) {
    const std::vector<Account> accounts = accountsWithUsage(site);
    if (json) {
        nlohmann::json out = nlohmann::json::array();
        for (const Account& a : accounts) {
            const std::optional<double> percent = quotaPercent(site, a.usedBytes);
            // JSON holds only UTF-8: a name that is not gets its exact bytes beside it.
            nlohmann::json entry = {
                {"name", utf8Replaced(a.name)},
                {"lastLogin", a.lastLogin.empty() ? nlohmann::json() : nlohmann::json(isoDate(a.lastLogin))},
                {"address", a.address.empty() ? nlohmann::json() : nlohmann::json(a.address)},
                {"usedBytes", a.usedBytes},
                {"quotaPercent", percent ? nlohmann::json(std::round(*percent * 100) / 100)
                                        : nlohmann::json()},
                {"folders", {{"disk", a.hasDisk}, {"save", a.hasSave},
                             {"settingsFile", a.hasSettingsFile}}},
            };
            // Added only for names that are not valid UTF-8, next to the replaced name.
            if (!isUtf8(a.name)) entry["nameBytes"] = hexBytes(a.name);
            out.push_back(std::move(entry));
        }
        std::cout << out.dump(2) << "\n";
        return kOk;
    }
    std::printf("%-20s %-10s %-15s %10s %7s  %s\n", "NAME", "LAST LOGIN", "ADDRESS", "USED MB",
                "QUOTA", "FOLDERS");
    for (const Account& a : accounts) {
        std::printf("%-20s %-10s %-15s %10s %7s  %s\n", terminalText(a.name).c_str(),
                    a.lastLogin.empty() ? "-" : isoDate(a.lastLogin).c_str(),
                    a.address.empty() ? "-" : a.address.c_str(), megabytes(a.usedBytes).c_str(),
                    percentText(site, a.usedBytes).c_str(), missingFolders(a).c_str());
    }
    // Pluralises: "1 account", "2 accounts".
    std::printf("%zu account%s\n", accounts.size(), accounts.size() == 1 ? "" : "s");
    return kOk;
}

int passwdCommand(const Site& site, const std::string& name, bool fromStdin) {
    if (!engine::isValidUserName(name)) return refuseName(name);
    if (!accountExists(site, name))
        return fail(kNoAccount, "no account " + terminalText(toUpperAscii(name)));
    std::optional<std::string> password;
    if (fromStdin) {
        password = readLine();
    } else {
        // The prompts need a terminal to switch off echo; without one, only --stdin can supply the
        // password.
        if (isatty(STDIN_FILENO) != 1)
            return fail(kBadInput, "standard input is not a terminal; use --stdin");
        password = readSecret("New password: ");
        const std::optional<std::string> again = readSecret("Retype new password: ");
        // The two answers are compared only when both lines were read.
        if (password && again && *password != *again)
            return fail(kBadInput, "the passwords do not match; nothing changed");
    }
    if (!password) return fail(kBadInput, "no password given; nothing changed");
    // What the login window cannot type no guest could ever log in with.
    const std::string problem = password_rules::passwordProblem(*password);
    if (!problem.empty()) return fail(kBadInput, problem + "; nothing changed");
    if (!engine::isAcceptablePassword(*password))
        return fail(kBadInput, "the engine refuses this password; nothing changed");
    if (!engine::replacePassword(site.engine, name, *password, nullptr))
        return fail(kWriteFailed, "cannot write the settings file " +
                                      nativePath(site.engine.settingsPath));
    std::printf("password of %s changed\n", terminalText(toUpperAscii(name)).c_str());
    return kOk;
}

int deleteCommand(const Site& site, const std::string& name, bool yes) {
    if (!engine::isValidUserName(name)) return refuseName(name);
    const std::string upper = terminalText(toUpperAscii(name));
    if (!accountKnown(site, name)) return fail(kNoAccount, "no account " + upper);
    if (!yes) {
        if (isatty(STDIN_FILENO) != 1)
            return fail(kBadInput, "not deleting without confirmation; add --yes");
        // The folder size is measured only for the confirmation prompt.
        const std::uint64_t bytes = engine::usedBytes(site.engine, name);
        std::fprintf(stderr, "Delete account %s and its folder (%s MB)? [y/N] ", upper.c_str(),
                     megabytes(bytes).c_str());
        std::fflush(stderr);
        const std::optional<std::string> answer = readLine();
        // Only "y", "Y" or "yes" confirm. End of input or any other answer cancels with
        // kCancelled.
        if (!answer || (*answer != "y" && *answer != "Y" && *answer != "yes"))
            return fail(kCancelled, "nothing deleted");
    }
    if (!engine::removeAccount(site.engine, name))
        return fail(kWriteFailed, "cannot write the settings file " +
                                      nativePath(site.engine.settingsPath) + "; nothing deleted");
    // A folder still present after removeAccount means the settings are already written but the
    // deletion was partial; the status is kWriteFailed even though the account is gone.
    if (exists(site.engine.userFolder(name)))
        return fail(kWriteFailed, "account " + upper + " removed, but its folder " +
                                      nativePath(site.engine.userFolder(name)) +
                                      " could not be deleted entirely");
    std::printf("account %s deleted\n", upper.c_str());
    return kOk;
}

int cleanupCommand(const Site& site, bool dryRun) {
    // An AUTOCLEAR of zero or less turns the cleanup off: nothing is listed or removed, and the
    // status is kOk.
    if (site.engine.autoClear <= 0) {
        std::printf("AUTOCLEAR is %d: the engine removes no accounts\n", site.engine.autoClear);
        return kOk;
    }
    const std::string today = engine::todayLoginDate();
    const std::vector<std::string> stale = engine::staleAccounts(site.engine, today);
    const long todayNumber = *engine::loginDayNumber(today);
    int status = kOk;
    for (const std::string& name : stale) {
        const std::string date = loginDateOf(site, name);
        // Age in days between today and the last login. A date that cannot be parsed falls back to
        // today's number, giving 0. Example: 739000 − 738970 = 30 days.
        const long age = todayNumber - engine::loginDayNumber(date).value_or(todayNumber);
        const std::string shown = terminalText(toUpperAscii(name));
        if (dryRun) {
            std::printf("%s  last login %s, %ld days ago\n", shown.c_str(),
                        isoDate(date).c_str(), age);
        } else if (engine::removeAccount(site.engine, name)) {
            std::printf("removed %s  last login %s, %ld days ago\n", shown.c_str(),
                        isoDate(date).c_str(), age);
        } else {
            // A failed removal does not stop the loop; the status stays kWriteFailed from then on.
            status = fail(kWriteFailed, "cannot remove " + shown);
        }
    }
    // The summary goes to standard error, so standard output holds only the per-account lines. It
    // counts every stale account, including any that failed.
    std::fprintf(stderr, "%zu account%s %s (AUTOCLEAR=%d)\n", stale.size(),
                 stale.size() == 1 ? "" : "s", dryRun ? "would be removed" : "removed",
                 site.engine.autoClear);
    return status;
}

int usageCommand(const Site& site, bool csv) {
    std::vector<Account> accounts = accountsWithUsage(site);
    // Sorted largest first; stable, so accounts of equal size keep the order listAccounts gave.
    std::stable_sort(accounts.begin(), accounts.end(), [](const Account& a, const Account& b) {
        return a.usedBytes > b.usedBytes;
    });
    std::uint64_t total = 0;
    for (const Account& a : accounts) total += a.usedBytes;
    const std::optional<std::uint64_t> free = freeBytes(site);
    if (csv) {
        std::printf("name,used_bytes,used_mb,quota_mb,quota_percent\n");
        for (const Account& a : accounts) {
            const std::optional<double> percent = quotaPercent(site, a.usedBytes);
            // csvField encodes the name; quota_mb is the configured diskSize, and quota_percent is
            // empty when there is no percentage.
            std::printf("%s,%llu,%s,%d,%s\n", csvField(a.name).c_str(),
                        static_cast<unsigned long long>(a.usedBytes), megabytes(a.usedBytes).c_str(),
                        site.engine.diskSize,
                        percent ? decimal(*percent).c_str() : "");
        }
        std::printf("*total*,%llu,%s,,\n", static_cast<unsigned long long>(total),
                    megabytes(total).c_str());
        // Without a free-space figure, the *free* row is left out entirely.
        if (free)
            std::printf("*free*,%llu,%s,,\n", static_cast<unsigned long long>(*free),
                        megabytes(*free).c_str());
        return kOk;
    }
    std::printf("%-20s %12s %7s\n", "NAME", "USED MB", "QUOTA");
    for (const Account& a : accounts)
        std::printf("%-20s %12s %7s\n", terminalText(a.name).c_str(),
                    megabytes(a.usedBytes).c_str(), percentText(site, a.usedBytes).c_str());
    std::printf("%-20s %12s\n", "total", megabytes(total).c_str());
    std::printf("quota %d MB per account", site.engine.diskSize);
    // Cast to 64 bits before multiplying so the byte count cannot overflow int: 100 MB × 3
    // accounts = 314572800 bytes, printed "300.00".
    if (site.engine.diskSize > 0)
        std::printf(", %s MB if every account filled it",
                    megabytes(static_cast<std::uint64_t>(site.engine.diskSize) * accounts.size() *
                              1024 * 1024)
                        .c_str());
    std::printf("\n");
    if (free)
        std::printf("free on the storage root's file system: %s MB\n", megabytes(*free).c_str());
    return kOk;
}

}  // namespace ravizo::admin
