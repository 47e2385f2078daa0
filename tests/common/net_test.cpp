#include "common/net.h"

#include <gtest/gtest.h>

namespace ravizo::net {
namespace {

TEST(SourceAddressForTest, APeerOnLoopbackIsReachedFromLoopback) {
    // The transfer listener's address is what the engine must be able to connect back to:
    // with the engine on this PC that is loopback, not the first network interface.
    const auto source = sourceAddressFor(kLoopback);
    ASSERT_TRUE(source.has_value());
    EXPECT_EQ((Address{*source, 0}.ipText()), "127.0.0.1");
}

}  // namespace
}  // namespace ravizo::net
