// A small engine installation for the engine's fuzz targets, put back before every input so
// each input runs against the same files (and a finding replays alone):
//
//   engine/Data/MavrelData.ini   ALICE (last login from 127.0.0.1, password "secret"),
//                                BOB (127.0.0.2, an old plain password "bobpass")
//   storage/ALICE/Disk/          a.txt, Games/b.txt, Games/Deep/c.txt, "out", a link to
//                                the folder outside the storage root, and "bob", a link
//                                to BOB's Disk folder
//   storage/ALICE/Save/1.zip, storage/ALICE/SYSTEM.INI (favourites and a habit, UTF-16LE)
//   storage/BOB/Disk/bob.txt, storage/BOB/Save/, storage/BOB/SYSTEM.INI
//   outside/secret.txt           beside the storage root
//
// changesOutside() is the targets' oracle: a request may change the settings file and one
// folder, nothing else, and leaves no temporary file anywhere.
#pragma once

#include <filesystem>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fields.h"
#include "common/profile.h"
#include "common/text.h"
#include "engine/account_store.h"
#include "engine/engine.h"
#include "fuzz_support.h"
#include "support/temp_dir.h"

namespace ravizo::fuzz {

// What the stand-in for the password hash (fuzz_passwords.cpp) stores for `password`.
std::string standInHash(std::string_view password);

class EngineFixture {
public:
    EngineFixture() {
        const std::string& base = scratchFolder();
        engine_.folder = base + "/engine/";
        engine_.settingsPath = engine_.folder + "Data\\MavrelData.ini";
        engine_.rootDir = base + "/storage/";
        engine_.diskSize = 512;
        engine_.autoClear = 30;
        settings_ = "[SYSTEM]\r\nROOTDIR=" + engine_.rootDir +
                    "\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n[ALICE]\r\nPASSWORD=" +
                    standInHash("secret") +
                    "\r\nUSESIZE=.01\r\n[BOB]\r\nPASSWORD=bobpass\r\n"
                    "[USERLOGINTIME]\r\nALICE=01-02-2030\r\nBOB=01-02-2030\r\n"
                    "[USERLOGINIP]\r\nALICE=127.0.0.1\r\nBOB=127.0.0.2\r\n";
    }

    const engine::Engine& engine() const { return engine_; }

    // The accounts put in place by reset() and their last login addresses (upper-case names).
    bool hasAccount(std::string_view name) const { return name == "ALICE" || name == "BOB"; }
    std::optional<std::uint32_t> loginAddressOf(std::string_view name) const {
        if (name == "ALICE") return 0x7F000001;  // 127.0.0.1
        if (name == "BOB") return 0x7F000002;    // 127.0.0.2
        return std::nullopt;
    }
    std::string nativeSettings() const { return scratchFolder() + "/engine/Data/MavrelData.ini"; }

    void reset() {
        namespace fs = std::filesystem;
        const std::string& base = scratchFolder();
        std::error_code ec;
        fs::remove_all(base, ec);
        const std::string alice = base + "/storage/ALICE", bob = base + "/storage/BOB";
        testing::writeFile(nativeSettings(), settings_);
        // A fresh store: a file put back within one clock tick could otherwise pass as unchanged.
        accounts_.emplace(engine_.settingsPath);
        engine_.accountStore = &*accounts_;
        testing::writeFile(alice + "/Disk/a.txt", "alpha");
        testing::writeFile(alice + "/Disk/Games/b.txt", "beta");
        testing::writeFile(alice + "/Disk/Games/Deep/c.txt", std::string(3000, 'c'));
        testing::writeFile(alice + "/Save/1.zip", "PK\x05\x06" + std::string(18, '\0'));
        testing::writeFile(alice + "/SYSTEM.INI",
                           "\xFF\xFE" + utf8ToUtf16le("[LOVEGAME]\r\nIDLIST=12|7|\r\n"
                                                      "[IME]\r\nIMELIST=pinyin\r\n"));
        testing::writeFile(bob + "/Disk/bob.txt", "bob");
        fs::create_directories(bob + "/Save");
        testing::writeFile(bob + "/SYSTEM.INI", "\xFF\xFE");
        testing::writeFile(base + "/outside/secret.txt", "secret");
        fs::create_symlink(base + "/outside", alice + "/Disk/out", ec);
        fs::create_symlink(bob + "/Disk", alice + "/Disk/bob", ec);
    }

    struct Snapshot {
        std::map<std::string, std::string> files;  // scratch-relative path -> contents
        std::map<std::string, std::string> settings;  // "section\nkey" -> value, upper case
    };

    Snapshot snapshot() const {
        Snapshot s{testing::snapshotTree(scratchFolder()), {}};
        const auto doc = profile::Document::parse(s.files["engine/Data/MavrelData.ini"]);
        for (const std::string& section : doc.sections())
            for (const auto& [key, value] : doc.listSection(section))
                s.settings.emplace(toUpperAscii(section) + "\n" + toUpperAscii(trimmed(key)),
                                   value);
        return s;
    }

    // What changed between `before` and now beyond the settings of user `user` (its section
    // and its keys in the shared sections) and the storage folder `allowed` (relative to the
    // scratch folder; "" allows none). Empty when nothing else changed.
    std::vector<std::string> changesOutside(const Snapshot& before, std::string_view user,
                                            std::string_view allowed) const {
        const Snapshot after = snapshot();
        std::vector<std::string> out;
        auto permitted = [&](const std::string& path) {
            if (path.find(".part-") != std::string::npos) return false;
            if (path == "engine/Data/MavrelData.ini") return true;
            // The engine's staging folder may be made again; a file left in it is not permitted.
            if (path == "storage/.staging") return true;
            return !allowed.empty() && path.starts_with(allowed) &&
                   (path.size() == allowed.size() || path[allowed.size()] == '/');
        };
        auto compare = [&](const auto& a, const auto& b, auto allowedKey) {
            for (const auto& [key, value] : a) {
                auto it = b.find(key);
                if ((it == b.end() || it->second != value) && !allowedKey(key)) out.push_back(key);
            }
            for (const auto& [key, value] : b)
                if (!a.contains(key) && !allowedKey(key)) out.push_back(key);
        };
        compare(before.files, after.files, permitted);
        const std::string name = toUpperAscii(user);
        compare(before.settings, after.settings, [&](const std::string& key) {
            const std::size_t cut = key.find('\n');
            return !name.empty() && (key.substr(0, cut) == name || key.substr(cut + 1) == name);
        });
        return out;
    }

private:
    static std::string trimmed(std::string_view s) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
        return std::string(s);
    }

    engine::Engine engine_;
    std::optional<engine::AccountStore> accounts_;  // what engine_.accountStore points to
    std::string settings_;
};

}  // namespace ravizo::fuzz
