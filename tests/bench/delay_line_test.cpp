/*
 * Checks DelayLine, which gives each packet the time it is due out of the line, or nothing when it
 * is dropped. A packet first waits for the link to carry every packet before it, then spends its
 * own time on the wire at `rate`, then the fixed delay. At most `limit` packets wait at once, and
 * `left()` gives one place back.
 */
#include "bench/delay_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using ravizo::bench::DelayLine;

namespace {

// All times are in nanoseconds, so this turns microseconds into them.
constexpr int64_t kUs = 1000;

// One packet offered to the line, with the due time `admit` must return for it.
struct Arrival {
    int64_t atNs;
    size_t bytes;
    std::optional<int64_t> dueNs;  // nothing: dropped
};

struct Case {
    const char* name;
    int64_t delayNs;
    int64_t rate;
    size_t limit;
    std::vector<Arrival> arrivals;
};

// 1,250 bytes take 10 us at 1 Gbit/s.
TEST(DelayLine, DueTimesFollowDelayRateAndQueueLimit) {
    // For example, in the back-to-back case the third packet, 2500 bytes at 5 us, starts only when
    // the second clears the wire at 20 us, takes 20 us itself and then the delay, so it is due at
    // 240 us.
    const std::vector<Case> cases = {
        {"lone packet: on the wire, then the delay", 200 * kUs, 1'000'000'000, 10,
         {{0, 1250, 210 * kUs}}},
        {"back to back: each waits for the one before", 200 * kUs, 1'000'000'000, 10,
         {{0, 1250, 210 * kUs}, {0, 1250, 220 * kUs}, {5 * kUs, 2500, 240 * kUs}}},
        {"an idle link does not carry the backlog over", 200 * kUs, 1'000'000'000, 10,
         {{0, 1250, 210 * kUs}, {1000 * kUs, 1250, 1210 * kUs}}},
        {"no rate: delay alone", 200 * kUs, 0, 10,
         {{0, 9000, 200 * kUs}, {1, 9000, 200 * kUs + 1}}},
        {"no delay: rate alone", 0, 1'000'000'000, 10, {{0, 1250, 10 * kUs}, {0, 125, 11 * kUs}}},
        {"full queue drops at the tail", 200 * kUs, 1'000'000'000, 2,
         {{0, 1250, 210 * kUs}, {0, 1250, 220 * kUs}, {0, 1250, std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DelayLine line(c.delayNs, c.rate, c.limit);
        for (const Arrival& a : c.arrivals) EXPECT_EQ(line.admit(a.atNs, a.bytes), a.dueNs);
    }
}

TEST(DelayLine, APacketHandedOnFreesItsPlace) {
    DelayLine line(200 * kUs, 1'000'000'000, 1);
    ASSERT_TRUE(line.admit(0, 1250));
    EXPECT_FALSE(line.admit(0, 1250));
    // Without this the limit of one stays taken by the first packet and the next admit is dropped
    // again.
    line.left();
    EXPECT_EQ(line.queued(), 0u);
    // The dropped packet took no time on the wire.
    EXPECT_EQ(line.admit(0, 1250), 220 * kUs);
}

}  // namespace
