/*
 * Checks how DISKSIZE and AUTOCLEAR text becomes whole numbers, and how those values and ROOTDIR
 * are read from an INI file's [SYSTEM] section.
 */
#include "common/server_settings.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace ravizo::server_settings {
namespace {

TEST(ServerSettings, DiskSizeRounding) {
    struct Case {
        std::string_view text;
        int expected;
    } cases[] = {
        {"512", 512}, {"100.7", 101}, {"", 0},      {"abc", 0},      {"2.5", 2},
        {"3.5", 4},   {"2.499", 2},   {"2.495", 2}, {" 64MB", 64},   {"-3", -3},
        {"1e3", 1000}, {"0x10", 0},   {"inf", 0},   {"1e400", 0},    {"99999999999", 2147483647},
    };
    // By these cases halves round to even (2.5 to 2, 3.5 to 4). A leading blank and trailing text
    // are ignored, while hex, infinity and an overflowing exponent give 0. An integer too large
    // clamps to 2147483647.
    for (const Case& c : cases) EXPECT_EQ(diskSizeFromText(c.text), c.expected) << c.text;
}

TEST(ServerSettings, AutoClearRounding) {
    struct Case {
        std::string_view text;
        int expected;
    } cases[] = {{"30", 30}, {"0", 0}, {"", 0}, {"0.5", 0}, {"1.5", 2}, {"29.6", 30}, {"x", 0}};
    for (const Case& c : cases) EXPECT_EQ(autoClearFromText(c.text), c.expected) << c.text;
}

TEST(ServerSettings, ReadsTheSystemSection) {
    testing::TempDir dir;
    const std::string ini = dir / "MavrelData.ini";
    testing::writeFile(ini, "[SYSTEM]\r\nROOTDIR=/srv/store\r\nDISKSIZE=100.7\r\nAUTOCLEAR=30\r\n");
    Values v = read(ini);
    // ROOTDIR comes back with a backslash appended. An absent file still yields that lone
    // backslash, with both numbers at zero.
    EXPECT_EQ(v.rootDir, "/srv/store\\");
    EXPECT_EQ(v.diskSize, 101);
    EXPECT_EQ(v.autoClear, 30);
    Values none = read(dir / "absent.ini");
    EXPECT_EQ(none.rootDir, "\\");
    EXPECT_EQ(none.diskSize, 0);
    EXPECT_EQ(none.autoClear, 0);
}

}  // namespace
}  // namespace ravizo::server_settings
