#include "engine/transfer_pace.h"

#include <gtest/gtest.h>

namespace ravizo::engine {
namespace {

using namespace std::chrono_literals;

// A step every `every`, each moving `bytes`: how long the conversation lasts, or 0 when it
// is still going after `horizon`.
TransferPace::Clock::duration lasts(std::size_t bytes, TransferPace::Clock::duration every,
                                    TransferPace::Clock::duration horizon = 5min) {
    const auto t0 = TransferPace::Clock::time_point{} + 24h;
    TransferPace pace(t0);
    for (auto at = t0 + every; at - t0 <= horizon; at += every)
        if (!pace.moved(bytes, at)) return at - t0;
    return {};
}

TEST(TransferPace, EndsAConversationBelowTheFloorAtTheEndOfAnInterval) {
    struct Case {
        const char* what;
        std::size_t bytes;
        TransferPace::Clock::duration every, ends;
    } cases[] = {
        {"a one-byte frame and its answer every 4 s", 11, 4s, 32s},
        {"a full data frame every 4.9 s", 51200 + 10, 4900ms, 0s},
        {"a one-byte file's two frames and answers every 2 s", 23, 2s, 0s},
        {"nothing more after the list, one wait after another", 0, 5s, 30s},
    };
    for (const Case& c : cases) EXPECT_EQ(lasts(c.bytes, c.every), c.ends) << c.what;
}

TEST(TransferPace, EachIntervalMustMeetTheFloorOnItsOwn) {
    const auto t0 = TransferPace::Clock::time_point{} + 24h;
    TransferPace pace(t0);
    EXPECT_TRUE(pace.moved(1 << 20, t0 + 1s));  // a fast start buys nothing later
    EXPECT_TRUE(pace.moved(0, t0 + 30s));       // the first interval ends: it met the floor
    EXPECT_TRUE(pace.moved(100, t0 + 45s));
    EXPECT_FALSE(pace.moved(100, t0 + 60s));
}

}  // namespace
}  // namespace ravizo::engine
