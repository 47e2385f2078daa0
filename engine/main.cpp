// Corvane: the engine. Reads the settings beside the executable, prepares the storage
// root, removes stale accounts and serves command datagrams on UDP 11436 until killed.
#include <cstdio>
#include <exception>
#include <thread>

#include "common/process.h"
#include "common/server_settings.h"
#include "common/settings_rules.h"
#include "common/site_lock.h"
#include "common/profile.h"
#include "common/security_log.h"
#include "common/storage.h"
#include "engine/account_store.h"
#include "engine/cleanup.h"
#include "engine/server.h"
#include "engine/storage_owner.h"
#include "engine/transfer_files.h"

int main() {
    using namespace ravizo;
    try {
        static engine::Engine engine;
        engine.folder = executableFolder();
        engine.settingsPath = engine.folder + std::string(server_settings::kRelativePath);
        const server_settings::Values settings = server_settings::read(engine.settingsPath);
        // Checked before anything is created: an empty root would put every user folder
        // directly under the file-system root, an unreadable quota would refuse every upload.
        if (const std::string problem = settings_rules::startupProblem(engine.settingsPath);
            !problem.empty()) {
            std::fprintf(stderr, "Corvane: %s\n", problem.c_str());
            return 2;
        }
        // Folders made under another account than the root's would be out of the service's
        // reach: uploads into them lost, the folders stuck.
        if (const std::string refusal = engine::storageOwnerRefusal(settings.rootDir);
            !refusal.empty()) {
            std::fprintf(stderr, "Corvane: %s\n", refusal.c_str());
            return 2;
        }
        engine.diskSize = settings.diskSize;
        engine.rootDir = settings.rootDir;
        engine.autoClear = settings.autoClear;
        engine.bindingIdleMinutes = settings.bindingIdleMinutes;
        const std::string idleText = profile::get(engine.settingsPath, server_settings::kSection,
                                                  server_settings::kBindingIdle);
        if (server_settings::bindingIdleClamped(idleText))
            std::fprintf(stderr, "Corvane: BINDINGIDLE %s is outside %d..%d minutes; using %d\n",
                         idleText.c_str(), server_settings::kMinBindingIdleMinutes,
                         server_settings::kMaxBindingIdleMinutes, engine.bindingIdleMinutes);
        static engine::AccountStore accounts(engine.settingsPath);
        engine.accountStore = &accounts;

        // One engine per settings file, held until this process ends: the operator's tools
        // ask this lock whether the site's engine runs.
        static SiteLock siteLock;
        std::string lockError;
        const SiteLock::Result locked =
            siteLock.take(nativePath(engine.settingsPath), &lockError);
        if (locked == SiteLock::Result::heldByAnother) {
            std::fprintf(stderr, "Corvane: another engine already serves %s (it holds %s); "
                         "exiting\n", nativePath(engine.settingsPath).c_str(),
                         siteLockPath(nativePath(engine.settingsPath)).c_str());
            return 3;
        }
        if (locked != SiteLock::Result::taken) {
            std::fprintf(stderr, "Corvane: %s; the folder of the settings file must be "
                         "writable for the engine; exiting\n", lockError.c_str());
            return 3;
        }
        // A second engine, or anything else on the port, must not look like a healthy one.
        static engine::Server server(engine);
        if (!server.open()) {
            std::fprintf(stderr, "Corvane: cannot open UDP port %u (already in use?); exiting\n",
                         engine::kCommandPort);
            return 3;
        }
        if (!createFolders(engine.rootDir) || !engine::resetStagingFolder(engine)) {
            std::fprintf(stderr, "Corvane: cannot create the storage root %s; exiting\n",
                         nativePath(engine.rootDir).c_str());
            return 4;
        }
        LogEngineEvent(EngineEvent::kSettings, "start-up",
                       nativePath(engine.settingsPath) + ": ROOTDIR " +
                           nativePath(engine.rootDir) + ", DISKSIZE " +
                           std::to_string(engine.diskSize) + " MB per user, AUTOCLEAR " +
                           (engine.autoClear > 0 ? std::to_string(engine.autoClear) + " days"
                                                 : std::string("0 (never)")) +
                           ", BINDINGIDLE " + std::to_string(engine.bindingIdleMinutes) +
                           " minutes");
        engine::removeStaleAccounts(engine);
        // Thousands of stale folders take a while to delete; serving does not wait for it.
        if (exists(engine.removalFolder()))
            std::thread([] { engine::deleteRemovedFolders(engine); }).detach();
        std::fprintf(stderr, "Corvane: serving UDP %u, storage root %s\n",
                     engine::kCommandPort, nativePath(engine.rootDir).c_str());
        server.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Corvane: fatal: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Corvane: fatal error\n");
    }
    return 1;
}
