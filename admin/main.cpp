// ravizo-admin: the operator's command for accounts, passwords, usage and checks, on the
// settings file and storage root of the engine beside it (or of --settings FILE).
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>

#include "admin/commands.h"
#include "admin/site.h"
#include "common/storage.h"

namespace {

using namespace ravizo::admin;

// Run as root, the tool becomes the owner of the settings file (the engine's service user)
// before it touches anything: a settings file replaced by root, or folders made by root,
// would be locked away from the engine.
bool becomeSettingsOwner(const std::string& settingsPath) {
    if (geteuid() != 0) return true;
    struct stat st {};
    if (::stat(ravizo::nativePath(settingsPath).c_str(), &st) != 0) return false;
    if (st.st_uid == 0) return true;
    return setgroups(0, nullptr) == 0 && setgid(st.st_gid) == 0 && setuid(st.st_uid) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        CLI::App app{"Accounts, passwords, usage and checks of the RavIzo engine's settings file "
                     "and storage root. Safe while the engine runs.",
                     "ravizo-admin"};
        app.require_subcommand(1);
        app.fallthrough();  // --settings also after the command
        std::string settings = defaultSettingsPath();
        app.add_option("--settings", settings,
                       "The engine's settings file (default: Data/MavrelData.ini beside this "
                       "program, as the engine finds its own)")
            ->option_text("FILE");

        bool json = false, fromStdin = false, yes = false, dryRun = false, csv = false,
             repair = false;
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
                        "while the engine is stopped");
        app.footer("Exit status: 0 done, 1 check found problems, 2 bad usage or refused input, "
                   "3 settings file or storage root unreadable, 4 no such account, 5 a write "
                   "failed, 6 not confirmed. See ravizo-admin(8).");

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
        const std::optional<Site> site = openSite(settings, &error);
        if (!site) return fail(kNoSite, error);
        if (!becomeSettingsOwner(settings))
            return fail(kWriteFailed, "cannot switch to the owner of " + settings);
        umask(0007);  // as the engine's service runs: folders for the group, none for others

        if (*accounts) return accountsCommand(*site, json);
        if (*passwd) return passwdCommand(*site, name, fromStdin);
        if (*remove) return deleteCommand(*site, name, yes);
        if (*cleanup) return cleanupCommand(*site, dryRun);
        if (*usage) return usageCommand(*site, csv);
        if (*check) return checkCommand(*site, repair);
        return kBadInput;
    } catch (const std::exception& e) {
        return fail(kWriteFailed, std::string("fatal: ") + e.what());
    } catch (...) {
        return fail(kWriteFailed, "fatal error");
    }
}
