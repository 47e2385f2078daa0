/*
 * Tests getField, which picks the n-th field of a reply counting from 1 and gives empty text for n
 * of 0 or past the last field, and keyFilter, which returns a key code it accepts unchanged and 0
 * otherwise.
 */
#include "client/util/fields.h"

#include "qt_gtest.h"

namespace ravizo::client {
namespace {

TEST(GetField, PicksFieldsTheWayRepliesAreRead) {
    struct Case {
        QString text;
        int n;
        QString expected;
    } cases[] = {
        {"a|b|c", 2, "b"},
        {"a|b|c", 3, "c"},
        {"a|b", 3, ""},
        {"a||c", 2, ""},
        {"abc", 1, "abc"},
        {"a|b|c|", 4, ""},
        {"a|b|c|", 3, "c"},
        {"", 1, ""},
        {"x|y", 0, ""},
        {"userloginok", 2, ""},
        {"diskinfo|512|30", 3, "30"},
        {"dirlist|*照片|1*说明.txt|0*", 2, "*照片"},
        {"downhabit|ime|\r\n中文|English", 3, "\r\n中文"},
        {"A|a", 2, "a"},
    };
    // A trailing separator adds an empty last field, so "a|b|c|" has a fourth field that is empty.
    for (const Case& c : cases)
        EXPECT_EQ(getField(c.text, c.n), c.expected) << c.text.toStdString() << " n=" << c.n;
    // The third argument replaces the default '|' separator.
    EXPECT_EQ(getField("1*2*3", 2, '*'), "2");
}

TEST(KeyFilter, PassesDigitsLettersAndEditingKeysOnly) {
    for (int code :
         std::initializer_list<int>{'0', '9', 'A', 'Z', 'a', 'z', 'm', 3, 8, 9, 13, 22, 24})
        EXPECT_EQ(keyFilter(code), code) << code;
    for (int code : std::initializer_list<int>{'-', '_', '.', ' ', '@', '/', ':', '[', '`', '{', 0,
                                               1, 10, 27, 127, 0x4E2D})
        EXPECT_EQ(keyFilter(code), 0) << code;
}

}  // namespace
}  // namespace ravizo::client
