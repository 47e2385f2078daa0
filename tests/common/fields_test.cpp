/*
 * Checks the text helpers and the path checks. Fields are numbered from 1 and split at '|', list
 * elements are split at '*', splitAt cuts at any chosen separator, and names compare without
 * regard to ASCII case. For paths, the tests cover single-name checks, relative paths that must
 * not leave their root, normalization to backslashes, and adding a trailing separator.
 */
#include "common/fields.h"

#include <gtest/gtest.h>

#include "common/paths.h"

namespace ravizo {
namespace {

TEST(Fields, FieldByNumber) {
    struct Case {
        std::string_view text;
        int n;
        std::string_view expected;
    } cases[] = {
        {"userlogin|BOB|pw", 1, "userlogin"}, {"userlogin|BOB|pw", 2, "BOB"},
        {"userlogin|BOB|pw", 3, "pw"},        {"userlogin|BOB|pw", 4, ""},
        {"a||c", 2, ""},                      {"a||c", 3, "c"},
        {"a|", 2, ""},                        {"", 1, ""},
        {"diskinfo", 1, "diskinfo"},          {"x|y", 0, ""},
        {"uphabit|ime|BOB|\r\nline|two", 4, "\r\nline"},
    };
    // Numbering starts at 1. Field 0 and any field past the last give an empty view, as does the
    // empty field between two '|'. A CR LF stays inside its field.
    for (const Case& c : cases) EXPECT_EQ(field(c.text, c.n), c.expected) << c.text << " " << c.n;
}

TEST(Fields, ListElements) {
    using V = std::vector<std::string_view>;
    // A trailing '*' closes the last element and does not start an empty one, while a leading or
    // doubled '*' does make empty elements: "*a**" gives three.
    EXPECT_EQ(splitList("a*b*"), (V{"a", "b"}));
    EXPECT_EQ(splitList("a*b"), (V{"a", "b"}));
    EXPECT_EQ(splitList("*a**"), (V{"", "a", ""}));
    // An empty list has no elements, unlike splitAt(""), which gives one empty piece.
    EXPECT_EQ(splitList(""), V{});
}

TEST(Fields, PiecesBetweenSeparators) {
    using V = std::vector<std::string_view>;
    // Unlike splitList, splitAt keeps the empty piece after a trailing separator.
    EXPECT_EQ(splitAt("12|305|"), (V{"12", "305", ""}));
    EXPECT_EQ(splitAt("12|305"), (V{"12", "305"}));
    EXPECT_EQ(splitAt(""), V{""});
    EXPECT_EQ(splitAt("|"), (V{"", ""}));
    EXPECT_EQ(splitAt("a\\b", '\\'), (V{"a", "b"}));
}

TEST(Fields, CaseInsensitiveNames) {
    EXPECT_TRUE(equalsIgnoreCase("UserLoginTime", "USERLOGINTIME"));
    EXPECT_FALSE(equalsIgnoreCase("abc", "abd"));
    EXPECT_FALSE(equalsIgnoreCase("abc", "ab"));
    // Only ASCII letters change. The bytes of a UTF-8 character pass through unchanged.
    EXPECT_EQ(toUpperAscii("alice张"), "ALICE张");
}

TEST(Paths, PlainNames) {
    const std::string longest(255, 'x'), tooLong(256, 'x');
    // The limit counts bytes: 3 + 84 × 3 = 255 is accepted, and the extra "d" below makes 256,
    // which is refused.
    std::string longestUtf8 = "abc";  // 255 bytes in 87 characters
    for (int i = 0; i < 84; ++i) longestUtf8 += "张";
    // A colon is accepted except after a single leading letter, as in "C:" or "c:x".
    for (std::string_view ok : {std::string_view("ALICE"), std::string_view("张三"),
                                std::string_view("a b"), std::string_view("file.txt"),
                                std::string_view("...x"), std::string_view("10:30 notes.txt"),
                                std::string_view(":a"),
                                std::string_view("1:2"), std::string_view(longest),
                                std::string_view(longestUtf8)})
        EXPECT_TRUE(isPlainName(ok)) << ok;
    // The refused names include the empty name, "." and "..", either separator, wildcard and
    // redirection characters, tab and embedded NUL, and 256 bytes.
    for (std::string_view bad : std::initializer_list<std::string_view>{"", ".", "..", "a\\b", "a/b", "C:", "c:x", "Z:\\", "a*", "a?", "a\"", "a<",
                                 "a>", "a|", "a\tb", std::string_view("a\0b", 3), tooLong,
                                 longestUtf8 + "d"})
        EXPECT_FALSE(isPlainName(bad)) << bad;
}

TEST(Paths, RelativePathsThatStayInside) {
    // A component of exactly 255 bytes passes. The 256-byte component below fails, so the limit
    // applies to each component separately.
    const std::string longPart = "\\a\\" + std::string(255, 'x') + "\\b";
    // '/' also counts as a separator, "." components and empty paths are accepted, and "..a" is an
    // ordinary name.
    for (std::string_view ok : {std::string_view(""), std::string_view("\\"),
                                std::string_view("\\a\\b\\"), std::string_view("a\\b.txt"),
                                std::string_view("\\..a\\"), std::string_view("/x/y"),
                                std::string_view("\\.\\a"), std::string_view("\\10:30\\notes 1:2.txt"),
                                std::string_view(longPart)})
        EXPECT_TRUE(staysInside(ok)) << ok;
    const std::string tooLongPart = "\\a\\" + std::string(256, 'x') + "\\b";
    // The refused paths climb above the root, contain a drive prefix in any component, contain a
    // line break or have an overlong component.
    for (std::string_view bad : {std::string_view(".."), std::string_view("\\..\\"),
                                 std::string_view("a\\..\\..\\etc"), std::string_view("../x"),
                                 std::string_view("\\a/../.."), std::string_view("C:\\Windows"),
                                 std::string_view("c:x"), std::string_view("\\x\\c:y"),
                                 std::string_view("a/D:"), std::string_view("a\nb"),
                                 std::string_view(tooLongPart)})
        EXPECT_FALSE(staysInside(bad)) << bad;
}

TEST(Paths, NormalizedInside) {
    struct Case {
        std::string_view path;
        std::string_view expected;
    } cases[] = {
        {"", ""},           {"\\", ""},           {"\\.\\", ""},
        {"\\a\\b\\", "a\\b"}, {"a//b/./c", "a\\b\\c"}, {"\\x\\y", "x\\y"},
        {"\\..a\\", "..a"},
    };
    // Leading and trailing separators, empty parts and "." parts are removed, and '/' becomes
    // '\\'.
    for (const Case& c : cases) EXPECT_EQ(normalizedInside(c.path), c.expected) << c.path;
    // The result is nullopt for the same kinds of paths that staysInside refuses.
    for (std::string_view bad : {"..", "\\a\\..\\..\\x", "C:\\x", "a\nb"})
        EXPECT_EQ(normalizedInside(bad), std::nullopt) << bad;
}

TEST(Paths, TrailingSeparator) {
    // An empty path becomes a lone backslash, and a path that already ends in '/' is left as it
    // is.
    EXPECT_EQ(withTrailingSeparator(""), "\\");
    EXPECT_EQ(withTrailingSeparator("D:\\store"), "D:\\store\\");
    EXPECT_EQ(withTrailingSeparator("/srv/store/"), "/srv/store/");
}

}  // namespace
}  // namespace ravizo
