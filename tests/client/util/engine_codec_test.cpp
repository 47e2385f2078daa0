// The client's codec against the running engine: a datagram the client packs is understood
// by Corvane, and Corvane's reply decodes through the client's functions.
#include <gtest/gtest.h>

#include "client/util/bytes.h"
#include "support/engine_process.h"

namespace ravizo::client {
namespace {

TEST(ClientCodecWithEngine, RequestAndReplyCrossTheWire) {
    ravizo::testing::EngineProcess engine(
        "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n");
    ASSERT_TRUE(engine.start());

    QByteArray datagram = toUtf8Bytes("diskinfo");
    ASSERT_TRUE(packBytes(datagram));
    auto raw = ravizo::testing::requestRaw(datagram.toStdString());
    ASSERT_TRUE(raw.has_value());

    QByteArray reply(raw->data(), qsizetype(raw->size()));
    ASSERT_TRUE(unpackBytes(reply));
    EXPECT_EQ(reply.back(), '\0');  // the engine ends its text with a zero byte, as we do
    EXPECT_EQ(fromUtf8Bytes(reply), "diskinfo|512|30");
}

}  // namespace
}  // namespace ravizo::client
