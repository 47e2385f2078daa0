#include "engine/login_throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// Failures from one address count whatever the names, and are counted before any hash: a
// name never tried before is refused once the address's budget is spent.
TEST(LoginThrottle, AnAddressHasABudgetOfFailuresForAnyName) {
    LoginThrottle throttle(4);
    const auto t0 = LoginThrottle::Clock::time_point{} + 24h;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "NOBODY" + std::to_string(i);
        ASSERT_TRUE(throttle.startCheck(name, kHome, t0)) << i;
        throttle.recordFailure(name, kHome, t0);
    }
    EXPECT_FALSE(throttle.startCheck("NEVERTRIED", kHome, t0));
    EXPECT_TRUE(throttle.refuses("ALICE", kHome, t0 + 29s));
    EXPECT_FALSE(throttle.refuses("ALICE", kOther, t0)) << "another address has its own";
    // One failure back every 30 s.
    ASSERT_TRUE(throttle.startCheck("ALICE", kHome, t0 + 31s));
    throttle.recordFailure("ALICE", kHome, t0 + 31s);
    EXPECT_FALSE(throttle.startCheck("BOB", kHome, t0 + 32s));
    // A right password spends nothing.
    ASSERT_TRUE(throttle.startCheck("ALICE", kHome, t0 + 75s));
    throttle.recordSuccess("ALICE", kHome);
    EXPECT_TRUE(throttle.startCheck("ALICE", kHome, t0 + 75s));
}

// Two checks at a time per address: a PC's client and its command-line tool may log in
// together. A third waits for one of them to end (telling it "wrong" would be false for a
// right password), leaving free places to other addresses meanwhile.
TEST(LoginThrottle, AnAddressHasTwoChecksAtATimeAndTheNextWaitsItsTurn) {
    LoginThrottle throttle(3, 5s);
    const auto t0 = LoginThrottle::Clock::now();
    ASSERT_TRUE(throttle.startCheck("ALICE", kHome, t0));
    ASSERT_TRUE(throttle.startCheck("BOB", kHome, t0));
    std::atomic<bool> third{false};
    std::thread carol(
        [&] { third = throttle.startCheck("CAROL", kHome, LoginThrottle::Clock::now()); });
    // Only to order the arrivals: CAROL waits before the other address comes.
    std::this_thread::sleep_for(200ms);
    // The one free place went to the other address, not to the third of this one (which
    // would have made this wait out the turn wait).
    EXPECT_EQ(throttle.beginCheck("CAROL", kOther, LoginThrottle::Clock::now()),
              LoginThrottle::Start::kStarted);
    EXPECT_FALSE(third);
    throttle.recordSuccess("ALICE", kHome);
    throttle.recordSuccess("CAROL", kOther);
    carol.join();
    EXPECT_TRUE(third);
    // Checks that never ended (their handler threw) hold their address no longer than this.
    EXPECT_TRUE(throttle.startCheck("DAVE", kHome, LoginThrottle::Clock::now() +
                                                       LoginThrottle::kCheckHold + 1s));
}

// Guesses at one name queued from one address get no more than the pair's pause allows:
// a waiting check whose pair was paused meanwhile is refused when its turn comes.
TEST(LoginThrottle, QueuedGuessesStopAtThePairsPause) {
    LoginThrottle throttle(4, 10s);
    std::atomic<bool> go{false};
    std::atomic<int> started{0};
    std::vector<std::thread> guesses;
    for (std::size_t i = 0; i < LoginThrottle::kQueuedPerAddress; ++i)
        guesses.emplace_back([&] {
            if (!throttle.startCheck("ALICE", kHome, LoginThrottle::Clock::now())) return;
            ++started;
            while (!go) std::this_thread::sleep_for(1ms);
            throttle.recordFailure("ALICE", kHome, LoginThrottle::Clock::now());
        });
    // Only to let every guess line up before the first two fail.
    std::this_thread::sleep_for(300ms);
    go = true;
    for (std::thread& t : guesses) t.join();
    EXPECT_LE(started, static_cast<int>(LoginThrottle::kMaxFailures +
                                        LoginThrottle::kChecksPerAddress - 1));
}

// Addresses that have failed more than once are suspects: two of their checks at a time,
// while an address without failures still gets in.
TEST(LoginThrottle, SuspectsShareTwoChecks) {
    LoginThrottle throttle(8);
    const auto t0 = LoginThrottle::Clock::time_point{} + 24h;
    const std::uint32_t suspects[] = {0x7F000010, 0x7F000011, 0x7F000012};
    for (std::uint32_t ip : suspects)
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(throttle.startCheck("X" + std::to_string(i), ip, t0));
            throttle.recordFailure("X" + std::to_string(i), ip, t0);
        }
    EXPECT_TRUE(throttle.startCheck("Y", suspects[0], t0));
    EXPECT_TRUE(throttle.startCheck("Y", suspects[1], t0));
    EXPECT_FALSE(throttle.startCheck("Y", suspects[2], t0));
    EXPECT_TRUE(throttle.startCheck("ALICE", kHome, t0));
    throttle.recordFailure("Y", suspects[0], t0);
    EXPECT_TRUE(throttle.startCheck("Y", suspects[2], t0));
}

// Checks waiting for a place go in arrival order among equals, so no wait grows without end,
// and one whose turn has not come within the turn wait leaves the line unanswered.
TEST(LoginThrottle, WaitersGoEarliestFirstAndNoneWaitsWithoutEnd) {
    LoginThrottle throttle(1, 1s);
    const auto t0 = LoginThrottle::Clock::now();
    constexpr std::uint32_t kFirst = 0x7F000020, kSecond = 0x7F000021;
    ASSERT_TRUE(throttle.startCheck("ALICE", kHome, t0));
    std::mutex mutex;
    std::vector<std::uint32_t> order;
    auto waiter = [&](std::uint32_t ip) {
        return std::thread([&, ip] {
            if (throttle.beginCheck("BOB", ip, LoginThrottle::Clock::now()) ==
                LoginThrottle::Start::kStarted) {
                std::lock_guard lock(mutex);
                order.push_back(ip);
            }
        });
    };
    std::thread first = waiter(kFirst);
    // Only to order the arrivals; the outcome is read after both threads ended.
    std::this_thread::sleep_for(100ms);
    std::thread second = waiter(kSecond);
    std::this_thread::sleep_for(100ms);
    throttle.recordSuccess("ALICE", kHome);
    first.join();
    throttle.recordSuccess("BOB", kFirst);
    second.join();
    EXPECT_EQ(order, (std::vector<std::uint32_t>{kFirst, kSecond}));

    // The place stays taken: the next waiter gives up after the turn wait and leaves no trace.
    EXPECT_EQ(throttle.beginCheck("CAROL", kOther, LoginThrottle::Clock::now()),
              LoginThrottle::Start::kTooLate);
    throttle.recordSuccess("BOB", kSecond);
    EXPECT_EQ(throttle.beginCheck("CAROL", kOther, LoginThrottle::Clock::now()),
              LoginThrottle::Start::kStarted);
}

}  // namespace
}  // namespace ravizo::engine
