// The real engine removes accounts unused for more than AUTOCLEAR days when it starts.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <filesystem>
#include <memory>

#include "common/profile.h"
#include "support/engine_process.h"
#include "support/login_dates.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

TEST(StaleAccountsAtStartup, OlderThanAutoClearDaysAreRemoved) {
    // The ages count from the day the engine starts on: set up again if the date turned
    // between writing the settings and the engine's start.
    std::unique_ptr<EngineProcess> started;
    std::string aliceDate;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::string day = dateAged(0);
        aliceDate = dateAged(30);
        const std::string ini = "[SYSTEM]\r\nROOTDIR={root}\r\nAUTOCLEAR=30\r\n"
                                "[USERLOGINTIME]\r\nALICE=" + aliceDate + "\r\nBOB=" +
                                dateAged(31) + "\r\n[USERLOGINIP]\r\nALICE=127.0.0.1\r\n"
                                "BOB=127.0.0.1\r\n[ALICE]\r\nPASSWORD=pw1\r\n[BOB]\r\nPASSWORD=pw2\r\n";
        started.reset();
        started = std::make_unique<EngineProcess>(ini);
        for (const char* name : {"ALICE", "BOB", "CAROL"})
            writeFile(started->storageRoot() + name + "/Disk/file.txt", name);
        ASSERT_TRUE(started->start());
        if (dateAged(0) == day) break;
    }
    EngineProcess& engine = *started;

    auto get = [&](std::string_view section, std::string_view key) {
        return profile::get(engine.settingsPath(), section, key);
    };
    EXPECT_EQ(get("USERLOGINTIME", "ALICE"), aliceDate);
    EXPECT_EQ(get("ALICE", "PASSWORD"), "pw1");
    EXPECT_TRUE(fs::exists(engine.storageRoot() + "ALICE/Disk/file.txt"));
    EXPECT_EQ(request("dirlist|ALICE|\\"), "dirlist|*file.txt|0*");

    EXPECT_EQ(get("USERLOGINTIME", "BOB"), "");
    EXPECT_EQ(get("USERLOGINIP", "BOB"), "");
    EXPECT_EQ(get("BOB", "PASSWORD"), "");
    EXPECT_FALSE(fs::exists(engine.storageRoot() + "BOB"));
    EXPECT_EQ(request("dirlist|BOB|\\", 400), std::nullopt);

    // A folder without an entry is not an account of the cleanup's.
    EXPECT_TRUE(fs::exists(engine.storageRoot() + "CAROL/Disk/file.txt"));
    EXPECT_EQ(get("SYSTEM", "AUTOCLEAR"), "30");
}

}  // namespace
}  // namespace ravizo::testing
