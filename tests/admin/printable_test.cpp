#include "admin/printable.h"

#include <gtest/gtest.h>

namespace ravizo::admin {
namespace {

TEST(PrintableNames, TerminalTextEscapesWhatATerminalWouldActOn) {
    const struct {
        std::string bytes, shown;
    } cases[] = {
        {"ALICE", "ALICE"},
        {"张三", "张三"},
        {"CAF\xC9", "CAF\\xC9"},                      // Latin-1, not UTF-8
        {"\xC2\x9B" "31mX", "\\u009B31mX"},           // C1 CSI, as UTF-8
        {"\x9B" "31mX", "\\x9B31mX"},                 // the same as a raw byte
        {"A\x1B[2JB\x7F", "A\\u001B[2JB\\u007F"},
        {"EVIL\xE2\x80\xAEGPJ.EXE", "EVIL\\u202EGPJ.EXE"},  // right-to-left override
        {"A\xE2\x80\x8B" "B", "A\\u200BB"},           // zero width space
        {"\xC0\xAF", "\\xC0\\xAF"},                   // overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},          // a surrogate
        {"\xE4\xB8", "\\xE4\\xB8"},                   // cut inside a character
    };
    for (const auto& c : cases) EXPECT_EQ(terminalText(c.bytes), c.shown) << c.shown;
}

TEST(PrintableNames, JsonAndCsvKeepTheExactBytes) {
    EXPECT_TRUE(isUtf8("张三"));
    EXPECT_FALSE(isUtf8("CAF\xC9"));
    EXPECT_EQ(utf8Replaced("CAF\xC9X"), "CAF\xEF\xBF\xBDX");
    EXPECT_EQ(hexBytes("CAF\xC9"), "434146c9");
    EXPECT_EQ(csvField("BOB"), "BOB");
    EXPECT_EQ(csvField("A,B"), "\"A,B\"");
    EXPECT_EQ(csvField("A\"B"), "\"A\"\"B\"");
    EXPECT_EQ(csvField("CAF\xC9"), "CAF\xC9");
}

}  // namespace
}  // namespace ravizo::admin
