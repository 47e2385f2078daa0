/*
 * Checks SecurityLog's per-source throttling and its line sanitising, capturing each emitted line
 * through the sink lambda into a vector. The first test floods one address, then steps past the
 * window to get the summary of dropped lines. The second test feeds in control characters and an
 * overlong detail.
 */
#include "common/security_log.h"

#include <gtest/gtest.h>

#include <vector>

namespace ravizo {
namespace {

using namespace std::chrono_literals;

TEST(SecurityLog, LimitsLinesPerSourceAndSummarisesWhatItLeftOut) {
    std::vector<std::string> lines;
    SecurityLog log([&](const std::string& line) { lines.push_back(line); });
    const auto t0 = SecurityLog::Clock::time_point{} + 1h;
    for (int i = 0; i < 50; ++i)
        log.log(i % 2 ? SecurityEvent::kWrongAddress : SecurityEvent::kPathRefused, "10.0.0.9",
                "x", t0 + 1ms * i);
    log.log(SecurityEvent::kPathRefused, "10.0.0.8", "other source", t0 + 100ms);
    ASSERT_EQ(lines.size(), SecurityLog::kLinesPerSource + 1);
    EXPECT_EQ(lines.front(), "path refused: x");
    EXPECT_EQ(lines.back(), "path refused: other source");

    lines.clear();
    log.log(SecurityEvent::kWrongAddress, "10.0.0.9", "later", t0 + SecurityLog::kWindow + 1s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0],
              "suppressed: 30 more lines from 10.0.0.9 (wrong address: 15, path refused: 15)");
    EXPECT_EQ(lines[1], "wrong address: later");
}

TEST(SecurityLog, ALineStaysOneLine) {
    std::vector<std::string> lines;
    SecurityLog log([&](const std::string& line) { lines.push_back(line); });
    log.log(SecurityEvent::kLoginLocked, "10.0.0.9", "EVE\nCorvane: security: forged\r\x1b[2J");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "login locked: EVE\\x0ACorvane: security: forged\\x0D\\x1B[2J");
    log.log(SecurityEvent::kPathRefused, "10.0.0.9", std::string(2000, 'p'));
    EXPECT_LT(lines[1].size(), 600u);
}

}  // namespace
}  // namespace ravizo
