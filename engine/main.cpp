// Corvane: the engine. Reads the settings beside the executable, prepares the storage
// root, removes stale accounts and serves command datagrams on UDP 11436 until killed.
#include <cstdio>
#include <exception>

#include "common/process.h"
#include "common/server_settings.h"
#include "common/storage.h"
#include "engine/cleanup.h"
#include "engine/server.h"

int main() {
    using namespace ravizo;
    try {
        static engine::Engine engine;
        engine.folder = executableFolder();
        engine.settingsPath = engine.folder + std::string(server_settings::kRelativePath);
        const server_settings::Values settings = server_settings::read(engine.settingsPath);
        engine.diskSize = settings.diskSize;
        engine.rootDir = settings.rootDir;
        createFolders(engine.rootDir);
        engine.autoClear = settings.autoClear;
        engine::removeStaleAccounts(engine);

        static engine::Server server(engine);
        if (server.open()) {
            std::fprintf(stderr, "Corvane: serving UDP %u, storage root %s\n",
                         engine::kCommandPort, nativePath(engine.rootDir).c_str());
        } else {
            std::fprintf(stderr, "Corvane: cannot open UDP port %u; serving nothing\n",
                         engine::kCommandPort);
        }
        server.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Corvane: fatal: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Corvane: fatal error\n");
    }
    return 1;
}
