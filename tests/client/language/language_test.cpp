/*
 * Loads packed language files through mLanguage::inputLanguage and checks what its lookups return.
 * The helper packed builds file bytes with the client's own packing, and loaded writes them into a
 * temporary folder and loads them. The tests then query getLang, the section list and the key list
 * of each section. Together they fix the line grammar, how a missing terminating zero byte is
 * read, and that every load, successful or not, starts from an empty table.
 */
#include <filesystem>

#include "client/language/mlanguage.h"
#include "client/util/bytes.h"
#include "client/util/paths.h"
#include "common/codec.h"
#include "qt_gtest.h"
#include "support/temp_dir.h"

namespace {

using ravizo::client::mLanguage;

using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

// A language file as the packer writes it; without the zero byte when `terminated` is false.
std::string packed(const QString& text, bool terminated = true) {
    // toUtf8Bytes gives the UTF-8 text followed by its terminating zero byte, which plain toUtf8
    // leaves out. packBytes then packs the buffer in place.
    QByteArray bytes = terminated ? ravizo::client::toUtf8Bytes(text) : text.toUtf8();
    ravizo::client::packBytes(bytes);
    return bytes.toStdString();
}

mLanguage loaded(const std::string& fileBytes) {
    TempDir dir;
    writeFile(dir / "LANGUAGE/Test.lng", fileBytes);
    mLanguage language;
    // EXPECT rather than ASSERT, because a fatal gtest assertion cannot sit in a function that
    // returns a value; a failed load still hands back an empty table.
    EXPECT_TRUE(language.inputLanguage(QString::fromStdString(dir / "LANGUAGE/Test.lng")));
    return language;
}

TEST(LanguageFile, LineRules) {
    const mLanguage language =
        loaded(packed("Before=entries before the first section are dropped\r\n"
                      "[Login]\r\n"
                      "Caption=个人磁盘登录\r\n"
                      "Eq=a=b=c\r\n"
                      "a=\r\n"                    // 2 characters: not an entry
                      " k= \r\n"                  // 2 characters once trimmed
                      "ab=\r\n"                   // 3 characters: key ab, empty value
                      "  Spaced  =  value  \r\n"  // spaces are kept on both sides
                      "TxT1=first\r\n"
                      "TxT1=second\r\n"  // the first value wins
                      "no equals sign\r\n"
                      "[Broken\r\n"  // not a header: the section goes on
                      "AfterBroken=still Login\r\n"
                      "[Mavrel] \r\n"  // trailing space: not a header either
                      "Command1=goes to Login\r\n"
                      "[SetPass]\r\n"
                      "Caption = 密码管理\r\n"  // the key is "Caption "
                      "[Login]\r\n"             // a second Login: its entries are never found
                      "Late=lost\r\n"
                      "[Message]\r\n"
                      "1001=个人磁盘\r\n"
                      "[]\r\n"
                      "k1=a section without a name\r\n"));
    // A key is everything before the first "=" and its value everything after it, so "Eq=a=b=c"
    // gives a=b=c. A line shorter than three characters once trimmed is no entry, and any key
    // without an entry reads "".
    struct Case {
        QString section, key, expected;
    } cases[] = {
        {"Login", "Caption", "个人磁盘登录"},
        {"Login", "Eq", "a=b=c"},
        {"Login", "a", ""},
        {"Login", "k", ""},
        {"Login", "  Spaced  ", "  value  "},
        {"Login", "Spaced", ""},
        {"Login", "TxT1", "first"},
        {"Login", "AfterBroken", "still Login"},
        {"Login", "Command1", "goes to Login"},
        {"Mavrel", "Command1", ""},
        {"SetPass", "Caption", ""},
        {"SetPass", "Caption ", " 密码管理"},
        {"Login", "Late", ""},
        {"Message", "1001", "个人磁盘"},
        {"", "k1", "a section without a name"},
        {"login", "Caption", ""},  // names compare exactly
        {"Login", "caption", ""},
        {"", "Before", ""},
        {"Missing", "Caption", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(language.getLang(c.section, c.key), c.expected)
            << c.section.toStdString() << "/" << c.key.toStdString();

    // The count is four because the second [Login] adds no section, "[Broken" and "[Mavrel] " open
    // none, and "[]" opens one with an empty name.
    EXPECT_EQ(language.getBigNu(), 4);
    EXPECT_EQ(language.getBigNameList(), QStringList({"Login", "SetPass", "Message", ""}));
    // Keys keep file order and leave out the short lines, the second TxT1 and the line without
    // "=".
    EXPECT_EQ(language.getSmallNameList("Login"), QStringList({"Caption", "Eq", "ab", "  Spaced  ",
                                                               "TxT1", "AfterBroken", "Command1"}));
    EXPECT_EQ(language.getSmallNu("Login"), 7);
    // An unknown section is not an error: it has zero keys and an empty list.
    EXPECT_EQ(language.getSmallNu("Missing"), 0);
    EXPECT_TRUE(language.getSmallNameList("Missing").isEmpty());
}

TEST(LanguageFile, LineFeedAloneEndsNoLine) {
    const mLanguage language =
        loaded(packed("[Login]\nCaption=个人磁盘登录\n[Message]\n1001=个人磁盘\n"));
    // With LF alone the whole file is one line. That line starts with "[" but does not end with
    // "]", so no section opens and nothing can be found.
    EXPECT_EQ(language.getLang("Login", "Caption"), "");
    EXPECT_EQ(language.getLang("Message", "1001"), "");
    EXPECT_EQ(language.getBigNu(), 0);
}

TEST(LanguageFile, AFileWithoutItsZeroByteLosesTheLastCharacter) {
    const mLanguage language = loaded(packed("[Message]\r\n1001=Disk", false));
    // The loader drops the final character as if it were the zero byte, so "Disk" reads back as
    // "Dis".
    EXPECT_EQ(language.getLang("Message", "1001"), "Dis");
}

TEST(LanguageFile, UnreadableFilesFailAndUnpackableOnesLoadEmpty) {
    TempDir dir;
    const std::string text = "[Message]\r\n1001=Disk\r\n";
    // Only the declared length at the front changes; the packed body behind it is left as packed.
    std::string lying = packed(QString::fromStdString(text));
    lying.replace(0, 4, std::string("\x01\x00\x10\x01", 4));  // declares 17 MiB
    writeFile(dir / "good.lng", packed(QString::fromStdString(text)));
    writeFile(dir / "empty.lng", "");
    writeFile(dir / "plain.lng", text);
    writeFile(dir / "lying.lng", lying);
    // The text is packed correctly but is one byte over kMaxUnpackedLength, so unpacking refuses
    // it.
    writeFile(dir / "huge.lng",
              ravizo::packBytes(std::string(ravizo::kMaxUnpackedLength + 1, 'a')));
    std::filesystem::create_directories(dir / "folder.lng");

    // readable is what inputLanguage returns. It is false only when the file cannot be read at all
    // (absent, empty or a folder); contents that do not unpack return true but leave the table
    // empty.
    struct Case {
        std::string file;
        bool readable;
    } cases[] = {
        {"absent.lng", false}, {"empty.lng", false}, {"folder.lng", false},
        {"plain.lng", true},   {"lying.lng", true},  {"huge.lng", true},
    };
    for (const Case& c : cases) {
        mLanguage language;
        // Loading good.lng first gives the check below its point: a stale Disk entry would still
        // show if a later load kept the old table.
        ASSERT_TRUE(language.inputLanguage(QString::fromStdString(dir / "good.lng")));
        ASSERT_EQ(language.getLang("Message", "1001"), "Disk");
        // Each load starts from an empty table, whatever its outcome.
        EXPECT_EQ(language.inputLanguage(QString::fromStdString(dir / c.file)), c.readable)
            << c.file;
        EXPECT_EQ(language.getBigNu(), 0) << c.file;
        EXPECT_EQ(language.getLang("Message", "1001"), "") << c.file;
    }

    // The client passes paths in its own form; released tables read "" everywhere.
    mLanguage language;
    ASSERT_TRUE(language.inputLanguage(
        ravizo::client::toClientPath(QString::fromStdString(dir / "good.lng"))));
    EXPECT_EQ(language.getLang("Message", "1001"), "Disk");
    language.clear();
    EXPECT_EQ(language.getLang("Message", "1001"), "");
    EXPECT_EQ(language.getBigNu(), 0);
}

}  // namespace
