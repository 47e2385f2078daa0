#include "common/security_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace ravizo {
namespace {

using namespace std::chrono_literals;

TEST(SecurityLog, LimitsLinesPerKindAndReportsWhatItLeftOut) {
    std::vector<std::string> lines;
    SecurityLog log([&](const std::string& line) { lines.push_back(line); });
    const auto t0 = SecurityLog::Clock::time_point{} + 1h;
    for (int i = 0; i < 50; ++i) log.log(SecurityEvent::kWrongAddress, "x", t0 + 1ms * i);
    log.log(SecurityEvent::kPathRefused, "other kind", t0 + 100ms);  // its own allowance
    ASSERT_EQ(lines.size(), SecurityLog::kLinesPerWindow + 1);
    EXPECT_EQ(lines.front(), "wrong address: x");
    EXPECT_EQ(lines.back(), "path refused: other kind");

    lines.clear();
    log.log(SecurityEvent::kWrongAddress, "later", t0 + SecurityLog::kWindow + 1s);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "wrong address: later (30 more suppressed)");
}

TEST(SecurityLog, ALineStaysOneLine) {
    std::vector<std::string> lines;
    SecurityLog log([&](const std::string& line) { lines.push_back(line); });
    log.log(SecurityEvent::kLoginLocked, "EVE\nCorvane: security: forged\r\x1b[2J");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "login locked: EVE?Corvane: security: forged??[2J");
    log.log(SecurityEvent::kPathRefused, std::string(2000, 'p'));
    EXPECT_LT(lines[1].size(), 600u);
}

}  // namespace
}  // namespace ravizo
