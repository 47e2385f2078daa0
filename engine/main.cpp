// Corvane: the engine. Reads the settings beside the executable, prepares the storage
// root, removes stale accounts and serves command datagrams on UDP 11436 until killed.
#include <cstdio>
#include <exception>
#include <filesystem>

#include "common/paths.h"
#include "common/server_settings.h"
#include "common/storage.h"
#include "engine/cleanup.h"
#include "engine/server.h"
#include "engine/transfer_files.h"

namespace {

std::string executableFolder() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".\\";
    return ravizo::withTrailingSeparator(exe.parent_path().string());
}

}  // namespace

int main() {
    using namespace ravizo;
    try {
        static engine::Engine engine;
        engine.folder = executableFolder();
        engine.settingsPath = engine.folder + std::string(server_settings::kRelativePath);
        const server_settings::Values settings = server_settings::read(engine.settingsPath);
        // Checked before anything is created: an empty root would put every user folder
        // directly under the file-system root.
        if (!server_settings::isUsableRootDir(settings.rootDir)) {
            std::fprintf(stderr, "Corvane: ROOTDIR in section [SYSTEM] of %s is empty, missing "
                         "or the file-system root; set it to the storage folder\n",
                         nativePath(engine.settingsPath).c_str());
            return 2;
        }
        engine.diskSize = settings.diskSize;
        engine.rootDir = settings.rootDir;
        engine.autoClear = settings.autoClear;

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
        engine::removeStaleAccounts(engine);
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
