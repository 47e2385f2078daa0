// ravizo-admin: the operator's command for accounts, passwords, usage and checks, on the
// settings file and storage root of the engine beside it (or of --settings FILE), acting as
// the engine's user (admin/identity.h).
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "admin/commands.h"
#include "admin/identity.h"
#include "admin/printable.h"
#include "admin/site.h"

using namespace ravizo::admin;

int main(int argc, char** argv) {
    try {
        CLI::App app{"Accounts, passwords, usage and checks of the RavIzo engine's settings file "
                     "and storage root. Safe while the engine runs.",
                     "ravizo-admin"};
        // Exactly one subcommand must be given.
        app.require_subcommand(1);
        app.fallthrough();  // --settings also after the command
        // The default is computed before parsing, and --settings replaces it.
        std::string settings = defaultSettingsPath();
        app.add_option("--settings", settings,
                       "The engine's settings file (default: Data/MavrelData.ini beside this "
                       "program, as the engine finds its own)")
            ->option_text("FILE");

        std::string engineUserName = kDefaultEngineUser;
        app.add_option("--engine-user", engineUserName,
                       "The engine's user, whom the tool becomes when run as root (default: "
                       "ravizo, the package's); not run as root, the tool acts as itself")
            ->option_text("NAME");

        // The flags are shared variables; parsing sets only those of the chosen subcommand.
        bool json = false, fromStdin = false, yes = false, dryRun = false, csv = false,
             repair = false;
        // Shared by passwd and delete, as only one subcommand runs.
        std::string name;
        auto* accounts = app.add_subcommand("accounts", "List every account, sorted by name");
        accounts->add_flag("--json", json, "Print JSON instead of a table");
        auto* passwd = app.add_subcommand(
            "passwd", "Set an account's password (asked twice without echo)");
        passwd->add_option("NAME", name, "User name")->required();
        passwd->add_flag("--stdin", fromStdin, "Read the password once from standard input");
        auto* remove = app.add_subcommand(
            "delete", "Remove an account: password, login date, address binding and folder");
        remove->add_option("NAME", name, "User name")->required();
        remove->add_flag("-y,--yes", yes, "Do not ask for confirmation");
        auto* cleanup = app.add_subcommand(
            "cleanup", "Remove the accounts unused for more than AUTOCLEAR days, as the engine "
                       "does at its start");
        cleanup->add_flag("-n,--dry-run", dryRun, "Only list what would be removed");
        auto* usage = app.add_subcommand(
            "usage", "Used size per account and in total, against the quota and free space");
        usage->add_flag("--csv", csv, "Print CSV instead of a table");
        auto* check = app.add_subcommand(
            "check", "Check that the settings file and the storage root agree; exit status 1 "
                     "when anything is wrong");
        check->add_flag("--repair", repair,
                        "Create missing folders and SYSTEM.INI files, remove upload leftovers "
                        "while the engine is stopped; as root, give entries of the storage "
                        "root back to the engine's user");
        app.footer("Exit status: 0 done, 1 check found problems, 2 bad usage or refused input, "
                   "3 settings file or storage root unreadable, 4 no such account, 5 a write "
                   "failed, 6 not confirmed, 7 the storage root or settings file is not the "
                   "engine's user's. See ravizo-admin(8).");

        // Help requests exit with CLI11's own status. Any other parse error is printed by
        // app.exit, but the status is forced to kBadInput, which is 2 as the footer lists.
        try {
            app.parse(argc, argv);
        } catch (const CLI::CallForHelp& e) {
            return app.exit(e);
        } catch (const CLI::CallForAllHelp& e) {
            return app.exit(e);
        } catch (const CLI::ParseError& e) {
            app.exit(e);
            return kBadInput;
        }

        std::string error;
        // The site is opened before any user is resolved. When it cannot be opened, check also
        // prints the reason as its problem line on standard output before failing with kNoSite.
        const std::optional<Site> site = openSite(settings, &error);
        if (!site) {
            // What keeps the engine from starting is the first thing check must name.
            if (*check) std::printf("problem: %s\n", terminalText(error).c_str());
            return fail(kNoSite, error);
        }
        const std::optional<EngineUser> user =
            engineUser(engineUserName, app.count("--engine-user") > 0, &error);
        if (!user) return fail(kBadInput, error);
        // Refused before anything changes, including the ownership repair below.
        const std::string refusal = siteRefusal(*site, *user);
        if (!refusal.empty()) return fail(kNotEngineUser, refusal);
        // Given back while still root: the engine's user cannot take another's entries.
        std::vector<std::string> mended;
        // Only check --repair run as root changes owners, and it must happen here: after
        // becomeUser the process cannot give other users' entries away.
        if (*check && repair && geteuid() == 0) mended = repairOwnership(*site, *user);
        if (!becomeUser(*user, &error)) return fail(kWriteFailed, error);
        // Files and folders created from here on get no permissions for others, while the group
        // keeps its access.
        umask(0007);  // as the engine's service runs: folders for the group, none for others

        // require_subcommand(1) means exactly one of these matches; kBadInput is returned only if
        // none does.
        if (*accounts) return accountsCommand(*site, json);
        if (*passwd) return passwdCommand(*site, name, fromStdin);
        if (*remove) return deleteCommand(*site, name, yes);
        if (*cleanup) return cleanupCommand(*site, dryRun);
        if (*usage) return usageCommand(*site, csv);
        if (*check) return checkCommand(*site, repair, *user, mended);
        return kBadInput;
    } catch (const std::exception& e) {
        return fail(kWriteFailed, std::string("fatal: ") + e.what());
    } catch (...) {
        return fail(kWriteFailed, "fatal error");
    }
}
