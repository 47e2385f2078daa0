#include "engine/login_throttle.h"

#include <gtest/gtest.h>

namespace ravizo::engine {
namespace {

using namespace std::chrono_literals;
constexpr std::uint32_t kHome = 0x7F000001, kOther = 0x7F000002;

TEST(LoginThrottle, FiveFailuresInTenMinutesPauseThePairForAMinute) {
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::time_point{} + 24h;
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(throttle.refuses("ALICE", kHome, t0 + i * 2min)) << i;
        EXPECT_FALSE(throttle.recordFailure("ALICE", kHome, t0 + i * 2min)) << i;
    }
    EXPECT_FALSE(throttle.refuses("ALICE", kHome, t0 + 9min));
    // The fifth within ten minutes locks the pair (and says so, for the operator's log).
    EXPECT_TRUE(throttle.recordFailure("alice", kHome, t0 + 9min));
    struct Case {
        std::string_view name;
        std::uint32_t ip;
        LoginThrottle::Clock::duration at;
        bool refused;
    } cases[] = {
        {"ALICE", kHome, 9min + 1s, true},
        {"Alice", kHome, 9min + 59s, true},
        {"ALICE", kHome, 10min, false},   // the minute is over
        {"ALICE", kOther, 9min + 1s, false},
        {"BOB", kHome, 9min + 1s, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(throttle.refuses(c.name, c.ip, t0 + c.at), c.refused) << c.name << " " << c.ip;

    // Still five failures in the last ten minutes: the next one pauses again at once.
    throttle.recordFailure("ALICE", kHome, t0 + 10min);
    EXPECT_TRUE(throttle.refuses("ALICE", kHome, t0 + 10min + 30s));
    // A right password clears the record.
    throttle.recordSuccess("ALICE", kHome);
    EXPECT_FALSE(throttle.refuses("ALICE", kHome, t0 + 10min + 30s));
}

TEST(LoginThrottle, FailuresSpreadOverMoreThanTenMinutesDoNotPause) {
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::time_point{} + 24h;
    for (int i = 0; i < 20; ++i) {
        const auto at = t0 + i * 3min;  // never five within ten minutes
        EXPECT_FALSE(throttle.refuses("ALICE", kHome, at)) << i;
        throttle.recordFailure("ALICE", kHome, at);
    }
}

TEST(LoginThrottle, ManyNamesKeepPausedPairsPaused) {
    LoginThrottle throttle;
    const auto t0 = LoginThrottle::Clock::time_point{} + 24h;
    for (int i = 0; i < 5; ++i) throttle.recordFailure("ALICE", kHome, t0);
    for (int i = 0; i < 200000; ++i) throttle.recordFailure("N" + std::to_string(i), kOther, t0);
    EXPECT_TRUE(throttle.refuses("ALICE", kHome, t0 + 30s));
}

}  // namespace
}  // namespace ravizo::engine
