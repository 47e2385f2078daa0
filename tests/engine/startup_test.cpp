// The real engine reads its settings once at start-up and reports them in "diskinfo".
#include <gtest/gtest.h>

#include <filesystem>

#include "support/engine_process.h"

namespace ravizo::testing {
namespace {

TEST(EngineStartup, ReportsQuotaAndAutoClear) {
    struct Case {
        std::string ini;
        std::string reply;
    } cases[] = {
        {"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n", "diskinfo|512|30"},
        {"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=100.7\r\nAUTOCLEAR=0\r\n", "diskinfo|101|0"},
        {"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=\r\n", "diskinfo|0|0"},
        {"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=lots\r\nAUTOCLEAR=2.5\r\n", "diskinfo|0|2"},
        {"[system]\nrootdir = {root}\ndisksize = 1024\nautoclear = 180\n", "diskinfo|1024|180"},
    };
    for (const Case& c : cases) {
        EngineProcess engine(c.ini);
        ASSERT_TRUE(engine.start()) << c.ini;
        EXPECT_EQ(request("diskinfo"), c.reply) << c.ini;
    }
}

TEST(EngineStartup, CreatesTheStorageRootWithItsParents) {
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}deep/er/store\r\nDISKSIZE=512\r\n");
    ASSERT_TRUE(engine.start());
    EXPECT_TRUE(std::filesystem::is_directory(engine.storageRoot() + "deep/er/store"));
}

TEST(EngineStartup, RunsWithoutASettingsFile) {
    EngineProcess engine("");
    std::filesystem::remove(engine.settingsPath());
    ASSERT_TRUE(engine.start());
    EXPECT_EQ(request("diskinfo"), "diskinfo|0|0");
}

}  // namespace
}  // namespace ravizo::testing
