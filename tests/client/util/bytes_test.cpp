#include "client/util/bytes.h"

#include "common/codec.h"
#include "qt_gtest.h"

namespace disk {
namespace {

std::string str(const QByteArray& b) { return b.toStdString(); }
QByteArray bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

QByteArray pack(const QString& text) {
    QByteArray b = ToUtf8Bytes(text);
    EXPECT_TRUE(PackBytes(b));
    return b;
}

QString unpack(QByteArray b) {
    EXPECT_TRUE(UnpackBytes(b));
    return FromUtf8Bytes(b);
}

TEST(Utf8Bytes, TextPlusOneZeroByte) {
    EXPECT_EQ(ToUtf8Bytes(""), QByteArray(1, '\0'));
    EXPECT_EQ(FromUtf8Bytes(QByteArray(1, '\0')), "");
    EXPECT_EQ(FromUtf8Bytes(QByteArray()), "");
    EXPECT_EQ(ToUtf8Bytes("张a"), QByteArray("\xE5\xBC\xA0"
                                             "a\0",
                                             5));
    EXPECT_EQ(FromUtf8Bytes(QByteArray("\xE5\xBC\xA0"
                                       "a\0",
                                       5)),
              "张a");
    // The last byte is dropped whatever it is: a sender without the zero loses a character.
    EXPECT_EQ(FromUtf8Bytes("diskinfo"), "diskinf");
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
    EXPECT_EQ(str(pack("diskinfo")), diskinfo);
    for (const char* text : {"diskinfo|512|30", "dirlist|*照片|1*存档.sav|0*", "userpassok"}) {
        const QString qtext = QString::fromUtf8(text);
        EXPECT_EQ(str(pack(qtext)), ravizo::packText(text));      // client -> engine image
        EXPECT_EQ(ravizo::unpackText(str(pack(qtext))), text);    // engine reads the client
        EXPECT_EQ(unpack(bytes(ravizo::packText(text))), qtext);  // client reads the engine
    }
}

TEST(PackedBytes, HeaderBytesFourToSevenAreIgnored) {
    QByteArray b = pack("usersize|512|3.5");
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
    for (QByteArray bad : {QByteArray(), QByteArray("1234567"), truncated, lying, huge,
                           QByteArray(8, '\0') + "not a zlib stream"}) {
        const auto size = bad.size();
        EXPECT_FALSE(UnpackBytes(bad)) << size;
        EXPECT_TRUE(bad.isEmpty()) << size;
    }
    QByteArray limit = bytes(ravizo::packBytes(std::string(ravizo::kMaxUnpackedLength, 'a')));
    ASSERT_TRUE(UnpackBytes(limit));
    EXPECT_EQ(limit.size(), qsizetype(ravizo::kMaxUnpackedLength));
}

}  // namespace
}  // namespace disk
