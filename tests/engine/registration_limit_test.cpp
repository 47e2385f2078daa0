#include "engine/registration_limit.h"

#include <gtest/gtest.h>

namespace ravizo::engine {
namespace {

using namespace std::chrono_literals;
using Outcome = RegistrationLimit::Outcome;

TEST(RegistrationLimit, PerAddressAndOverallWithinAnHour) {
    RegistrationLimit limit;
    const auto t0 = RegistrationLimit::Clock::time_point{} + 24h;
    const std::uint32_t home = 0x7F000001;
    for (int i = 0; i < static_cast<int>(RegistrationLimit::kPerAddress); ++i)
        EXPECT_EQ(limit.take(home, t0 + i * 1min), Outcome::kTaken) << i;
    EXPECT_EQ(limit.take(home, t0 + 10min), Outcome::kAddressFull);
    EXPECT_EQ(limit.take(home, t0 + 59min + 59s), Outcome::kAddressFull);
    EXPECT_EQ(limit.take(home, t0 + 60min), Outcome::kTaken) << "the first place has expired";

    // Other addresses fill the rest of the hour's places; then nobody registers.
    std::size_t taken = 1;  // home's at 60 min; the first five have expired by 65
    for (std::uint32_t ip = 0x0A000001; taken < RegistrationLimit::kOverall; ++ip)
        for (std::size_t i = 0; i < 3 && taken < RegistrationLimit::kOverall; ++i, ++taken)
            ASSERT_EQ(limit.take(ip, t0 + 65min), Outcome::kTaken) << taken;
    EXPECT_EQ(limit.take(0x0B000001, t0 + 65min), Outcome::kOverallFull);
    // A registration that did not happen gives its place back.
    limit.giveBack(0x0A000001, t0 + 65min);
    EXPECT_EQ(limit.take(0x0B000001, t0 + 65min), Outcome::kTaken);
    EXPECT_EQ(limit.take(0x0B000002, t0 + 65min), Outcome::kOverallFull);
    // An hour after the big burst, every address may register again.
    EXPECT_EQ(limit.take(0x0B000002, t0 + 125min), Outcome::kTaken);
}

}  // namespace
}  // namespace ravizo::engine
