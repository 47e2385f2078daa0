#include "common/security_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ravizo {
namespace {

using namespace std::chrono_literals;

// Each kind of each source has its own allowance: a flood of refused registrations from one
// address cannot hide that address's upload the engine did not keep.
TEST(EngineLog, LimitsLinesPerSourceAndKind) {
    std::vector<std::string> lines;
    EngineLog log([&](const std::string& line) { lines.push_back(line); });
    const auto t0 = EngineLog::Clock::time_point{} + 1h;
    for (int i = 0; i < 30; ++i)
        log.log(EngineEvent::kRegistrationRefused, "10.0.0.9", "r", t0 + 1ms * i);
    log.log(EngineEvent::kNotStored, "10.0.0.9", "upload", t0 + 50ms);
    log.log(EngineEvent::kRegistrationRefused, "10.0.0.8", "other source", t0 + 60ms);
    ASSERT_EQ(lines.size(), EngineLog::kLinesPerSource + 2);
    EXPECT_EQ(lines.front(), "registration refused: r");
    EXPECT_EQ(lines[EngineLog::kLinesPerSource], "not stored: upload");
    EXPECT_EQ(lines.back(), "registration refused: other source");

    lines.clear();
    log.log(EngineEvent::kNotStored, "10.0.0.9", "later", t0 + EngineLog::kWindow + 1s);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "suppressed: 10 more lines from 10.0.0.9 (registration refused: 10)");
    EXPECT_EQ(lines[1], "not stored: later");
}

// Past the sources followed, the others share an allowance per kind: refused registrations
// sprayed from hundreds of addresses still leave room for an upload the engine lost.
TEST(EngineLog, AFullTableKeepsEachKindsOwnAllowance) {
    std::vector<std::string> lines;
    EngineLog log([&](const std::string& line) { lines.push_back(line); });
    const auto t0 = EngineLog::Clock::time_point{} + 1h;
    for (int i = 0; i < 400; ++i)
        log.log(EngineEvent::kRegistrationRefused, "10.1." + std::to_string(i / 250) + "." +
                    std::to_string(i % 250), "r", t0 + 1ms * i);
    lines.clear();
    log.log(EngineEvent::kNotStored, "10.2.0.1", "the lost upload", t0 + 1s);
    EXPECT_EQ(lines, std::vector<std::string>{"not stored: the lost upload"});
}

TEST(EngineLog, ALineStaysOneLine) {
    std::vector<std::string> lines;
    EngineLog log([&](const std::string& line) { lines.push_back(line); });
    log.log(EngineEvent::kQuarantined, "start-up\n", "A\nCorvane: settings: forged\x1b[2J");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "quarantined: A\\x0ACorvane: settings: forged\\x1B[2J");
}

}  // namespace
}  // namespace ravizo
