/*
 * Tests the client's text codec: toUtf8Bytes and fromUtf8Bytes add and drop one trailing zero byte
 * around UTF-8 text, and packBytes and unpackBytes compress and restore a QByteArray in place
 * behind a header. Packed images are compared byte for byte with fixed data and with
 * common/codec.h, and damaged or oversized input must be refused.
 */
#include "client/util/bytes.h"

#include "common/codec.h"
#include "qt_gtest.h"

namespace ravizo::client {
namespace {

// Both helpers carry the size explicitly, so zero bytes inside the data survive the conversion.
std::string str(const QByteArray& b) { return b.toStdString(); }
QByteArray bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

QByteArray pack(const QString& text) {
    QByteArray b = toUtf8Bytes(text);
    EXPECT_TRUE(packBytes(b));
    return b;
}

// Taken by value because unpackBytes rewrites its argument in place.
QString unpack(QByteArray b) {
    EXPECT_TRUE(unpackBytes(b));
    return fromUtf8Bytes(b);
}

TEST(Utf8Bytes, TextPlusOneZeroByte) {
    EXPECT_EQ(toUtf8Bytes(""), QByteArray(1, '\0'));
    EXPECT_EQ(fromUtf8Bytes(QByteArray(1, '\0')), "");
    EXPECT_EQ(fromUtf8Bytes(QByteArray()), "");
    // Three UTF-8 bytes for the character, then 'a' and the zero make 5 bytes, given explicitly
    // because the literal holds a zero; the split keeps 'a' from being read as another hex digit
    // of the escape before it.
    EXPECT_EQ(toUtf8Bytes("张a"), QByteArray("\xE5\xBC\xA0"
                                             "a\0",
                                             5));
    EXPECT_EQ(fromUtf8Bytes(QByteArray("\xE5\xBC\xA0"
                                       "a\0",
                                       5)),
              "张a");
    // The last byte is dropped whatever it is: a sender without the zero loses a character.
    EXPECT_EQ(fromUtf8Bytes("diskinfo"), "diskinf");
}

TEST(PackedBytes, RoundTripsEveryKindOfText) {
    const QString cases[] = {"",
                             "diskinfo",
                             "userlogin|张三|密码",
                             "dirlist|*照片|1*说明.txt|0*",
                             QString(70000, u'x'),
                             "uphabit|ime|BOB|\r\n中文输入法|English"};
    for (const QString& text : cases)
        EXPECT_EQ(unpack(pack(text)), text) << text.left(30).toStdString();
}

TEST(PackedBytes, ByteForByteTheEnginesImage) {
    // The engine packs and unpacks with common/codec.h; both sides must agree on every byte.
    using namespace std::string_literals;
    const std::string diskinfo =
        "\x09\x00\x00\x00\x00\x00\x00\x00"s +
        "\x78\x9c\x4b\xc9\x2c\xce\xce\xcc\x4b\xcb\x67\x00\x00\x12\x51\x03\x58"s;
    // The whole datagram is compared, header included.
    EXPECT_EQ(str(pack("diskinfo")), diskinfo);
    // Both sides wrap one codec, so the images are fixed bytes (Python: the length, four
    // zero bytes, zlib.compress(text + "\0")), never the codec's own output.
    const struct {
        const char* text;
        const char* hex;
    } cases[] = {
        {"diskinfo|512|30", "1000000000000000789c4bc92ccececc4bcbaf313534aa31366000003415054b"},
        {"dirlist|*照片|1*存档.sav|0*",
         "2000000000000000789c4bc92ccac92c2ea9d17adebafc79677b8da1d6d3b5339e2d5cac579c585663a0c5"
         "0000061b0f25"},
        {"userpassok", "0b00000000000000789c2b2d4e2d2a482c2ececf6600001c310451"},
    };
    for (const auto& c : cases) {
        const QString qtext = QString::fromUtf8(c.text);
        const QByteArray image = QByteArray::fromHex(c.hex);
        EXPECT_EQ(pack(qtext), image) << c.text;
        EXPECT_EQ(unpack(image), qtext) << c.text;
    }
}

TEST(PackedBytes, HeaderBytesFourToSevenAreIgnored) {
    QByteArray b = pack("usersize|512|3.5");
    // Overwrites the four header bytes after the length with arbitrary values.
    b.replace(4, 4, "\xDE\xAD\xBE\xEF");
    EXPECT_EQ(unpack(b), "usersize|512|3.5");
}

TEST(PackedBytes, RefusesDamagedAndOversizedInputAndLeavesNoBytes) {
    const QByteArray good = pack("diskinfo|512|30");
    QByteArray truncated = good.left(good.size() - 3);
    QByteArray lying = good;
    lying.replace(0, 4, QByteArray("\xFF\xFF\xFF\xFF", 4));
    // A true stream of 16 MiB + 1 bytes: honest, but above what a receiver accepts.
    QByteArray huge = bytes(ravizo::packBytes(std::string(ravizo::kMaxUnpackedLength + 1, 'a')));
    // Nothing, seven bytes, a stream cut short, a header whose first four bytes disagree with the
    // stream, a stream above the limit, and a zeroed header before text that is not zlib.
    for (QByteArray bad : {QByteArray(), QByteArray("1234567"), truncated, lying, huge,
                           QByteArray(8, '\0') + "not a zlib stream"}) {
        const auto size = bad.size();
        EXPECT_FALSE(unpackBytes(bad)) << size;
        // A refused input is emptied, so no half-decoded bytes remain.
        EXPECT_TRUE(bad.isEmpty()) << size;
    }
    // Exactly kMaxUnpackedLength bytes still unpacks: the limit is inclusive.
    QByteArray limit = bytes(ravizo::packBytes(std::string(ravizo::kMaxUnpackedLength, 'a')));
    ASSERT_TRUE(unpackBytes(limit));
    EXPECT_EQ(limit.size(), qsizetype(ravizo::kMaxUnpackedLength));
}

}  // namespace
}  // namespace ravizo::client
