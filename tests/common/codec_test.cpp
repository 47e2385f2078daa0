/*
 * Checks the packed text format: a little-endian declared length in bytes 0 to 3, four bytes the
 * decoder ignores, then a zlib stream of the text followed by a NUL. The tests cover round trips,
 * streams from other compressors, tolerated header oddities, refused damaged input and the rule
 * for sizing the output buffer.
 */
#include "common/codec.h"

#include <gtest/gtest.h>

namespace ravizo {
namespace {

// Reads the input as two hex digits per byte. The loop needs both digits of a pair, so an odd
// trailing digit is dropped.
std::string fromHex(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

TEST(Codec, DiskinfoHasDeclaredLengthNineAndTheStandardZlibStream) {
    std::string packed = packText("diskinfo");
    // This stops the test before substr(8) could throw on output shorter than eight bytes.
    ASSERT_GE(packed.size(), 8u);
    // Nine is the eight characters of "diskinfo" plus the NUL that packText appends.
    EXPECT_EQ(packed.substr(0, 4), std::string("\x09\x00\x00\x00", 4));
    // zlib's default level, as any peer's compress() produces it.
    EXPECT_EQ(packed.substr(8), fromHex("789c4bc92ccececc4bcb67000012510358"));
}

TEST(Codec, RoundTripsTextsOfEveryKind) {
    // The cases include the empty text, multi-byte UTF-8, CR LF inside a field and a 70000-byte
    // text whose length needs more than 16 bits.
    const std::string cases[] = {"", "a", "diskinfo|512|30", "userlogin|张三|密码",
                                 "dirlist|*游戏|1*存档.sav|0*", std::string(70000, 'x'),
                                 "uphabit|ime|BOB|\r\n中文输入法|English"};
    for (const std::string& text : cases) {
        auto back = unpackText(packText(text));
        // Only the first 40 bytes are printed, so a failing 70000-byte case does not flood the
        // output.
        ASSERT_TRUE(back.has_value()) << text.substr(0, 40);
        EXPECT_EQ(*back, text);
    }
}

TEST(Codec, IgnoresBytesFourToSeven) {
    std::string packed = packText("diskinfo");
    packed.replace(4, 4, "\xDE\xAD\xBE\xEF");
    EXPECT_EQ(unpackText(packed), "diskinfo");
}

TEST(Codec, PayloadWithoutNulLosesItsLastCharacter) {
    // unpackText removes the last character as if it were packText's NUL. packBytes adds no NUL,
    // so a real character is lost.
    EXPECT_EQ(unpackText(packBytes("diskinfo")), "diskinf");
    // The last character is a whole UTF-8 sequence, not a byte.
    EXPECT_EQ(unpackText(packBytes("ab张")), "ab");
}

TEST(Codec, DecodesAStreamFromAnotherCompressor) {
    // Python: zlib.compress("userlogin|张三|密码\0".encode(), 9)
    std::string packed("\x18\x00\x00\x00\x01\x02\x03\x04", 8);
    packed += fromHex("78da2b2d4e2dcac94fcfccab79ba67c1931d9d354fd7b73d5fd0c800009f2d0d59");
    EXPECT_EQ(unpackText(packed), "userlogin|张三|密码");
}

TEST(Codec, RefusesDamagedAndOversizedInput) {
    const std::string good = packText("diskinfo|512|30");
    // Cutting three bytes damages the end of the zlib stream, where zlib keeps its checksum.
    std::string truncated = good.substr(0, good.size() - 3);
    std::string lying = good;
    lying.replace(0, 4, std::string("\xFF\xFF\xFF\xFF", 4));  // 4 GiB declared
    std::string tooShort = good;
    tooShort[0] = 3;  // the stream inflates to more than declared
    std::string bomb = good;
    // The stream is the same as in good; only the declared size differs, and a declared size this
    // large is refused on its own.
    bomb.replace(0, 4, std::string("\x00\x00\x00\x01", 4));  // 16 MiB from 20 bytes
    std::string garbage = std::string(8, '\0') + "not a zlib stream";
    // The empty and seven-byte inputs are both shorter than the eight-byte header.
    for (const std::string& bad : {std::string(), std::string("1234567"), truncated, lying,
                                   tooShort, bomb, garbage}) {
        EXPECT_FALSE(unpackBytes(bad).has_value()) << bad.size();
    }
}

TEST(Codec, DeclaredLengthAboveWhatWasSentStillDecodes) {
    std::string packed = packText("abc");
    // "abc" plus its NUL is 4 bytes, so the declared length limits the output size and need not
    // match it exactly.
    packed[0] = 50;
    EXPECT_EQ(unpackText(packed), "abc");
}

TEST(Codec, BufferSizeRule) {
    // The size is n plus one percent of n plus 12, rounded up; for example, 1000 gives 1000 + 10 +
    // 12 = 1022.
    EXPECT_EQ(packedBufferSize(0), 12u);
    EXPECT_EQ(packedBufferSize(9), 21u);      // 9 + 0.09 + 12 = 21.09
    EXPECT_EQ(packedBufferSize(50), 63u);     // 62.5 rounds up
    EXPECT_EQ(packedBufferSize(1000), 1022u);
}

}  // namespace
}  // namespace ravizo
