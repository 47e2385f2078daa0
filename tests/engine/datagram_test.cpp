// Datagrams that are not well-formed requests get no reply and do not disturb the engine.
#include <gtest/gtest.h>

#include <random>

#include "common/codec.h"
#include "support/engine_process.h"

namespace ravizo::testing {
namespace {

constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n";

class EngineDatagrams : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(engine_.start()); }
    EngineProcess engine_{kIni};
};

TEST_F(EngineDatagrams, WellFormedVariantsAreAnswered) {
    std::string oddHeader = packText("diskinfo");
    oddHeader.replace(4, 4, "\x12\x34\x56\x78");
    auto reply = requestRaw(oddHeader);
    ASSERT_TRUE(reply);
    EXPECT_EQ(unpackText(*reply), "diskinfo|512|30");
    // Extra fields after a field-less command are ignored.
    EXPECT_EQ(request("diskinfo|extra|fields"), "diskinfo|512|30");
}

TEST_F(EngineDatagrams, NonRequestsGetNoReply) {
    std::string good = packText("diskinfo");
    std::string lying = good;
    lying.replace(0, 4, std::string("\xFF\xFF\xFF\xFF", 4));
    std::string bomb = good;
    bomb.replace(0, 4, std::string("\x00\x00\x00\x01", 4));
    const std::string cases[] = {
        packText("DISKINFO"),             // command words are case-sensitive
        packBytes("diskinfo"),            // no NUL: decodes as "diskinf"
        packText("diskinfos"),            // a longer word matches nothing
        packText(""),                     // empty text
        packText("nosuchcommand|x"),
        std::string("\x09\x00\x00\x00", 4),  // shorter than 8 bytes
        good.substr(0, good.size() - 4),  // cut short
        lying,                            // declares 4 GiB
        bomb,                             // declares 16 MiB from a few bytes
        std::string(8, '\0'),             // header only
    };
    for (const std::string& bytes : cases) EXPECT_FALSE(requestRaw(bytes, 400).has_value());
    EXPECT_EQ(request("diskinfo"), "diskinfo|512|30");
}

TEST_F(EngineDatagrams, SurvivesRandomBytes) {
    std::mt19937 rng(11436);
    auto sock = net::UdpSocket::bind(0, net::kLoopback);
    for (int i = 0; i < 300; ++i) {
        std::string junk(rng() % 2048, '\0');
        for (char& c : junk) c = static_cast<char>(rng());
        if (i % 3 == 0 && junk.size() >= 8) junk.replace(0, 4, std::string("\x40\x00\x00\x00", 4));
        sock->sendTo(junk, net::Address{net::kLoopback, 11436});
    }
    // A full-size datagram too.
    sock->sendTo(std::string(65507, 'x'), net::Address{net::kLoopback, 11436});
    // The flood may fill the socket's queue and drop a request, so ask a few times.
    std::optional<std::string> reply;
    for (int attempt = 0; attempt < 10 && !reply; ++attempt) reply = request("diskinfo", 1000);
    EXPECT_EQ(reply, "diskinfo|512|30");
}

}  // namespace
}  // namespace ravizo::testing
