#include "admin/progress.h"

#include <gtest/gtest.h>

namespace ravizo::admin {
namespace {

TEST(ProgressBar, RendersEveryShareWithinItsWidth) {
    const struct {
        std::size_t done, total, width;
        std::string item;
        std::string expected;
    } cases[] = {
        {0, 10, 80, "", "measuring [..............................]   0% 0/10 "},
        {5, 10, 80, "ALICE", "measuring [###############...............]  50% 5/10 ALICE"},
        {10, 10, 40, "", "measuring [##########] 100% 10/10 "},
        // An empty walk is complete, not a division by zero; more done than total is all.
        {0, 0, 80, "", "measuring [##############################] 100% 0/0 "},
        {12, 10, 40, "", "measuring [##########] 100% 10/10 "},
        // A long name is cut to the line's columns (wide characters take two), never
        // inside a character, so the bar never wraps onto a second line.
        {1, 2, 40, "张三张三张三张三张三", "measuring [#####.....]  50% 1/2 张三张"},
        {1, 2, 40, "ABCDEFGHIJKL", "measuring [#####.....]  50% 1/2 ABCDEFG"},
    };
    for (const auto& c : cases) {
        const std::string line = Progress::render("measuring", c.done, c.total, c.item, c.width);
        EXPECT_EQ(line, c.expected) << c.done << "/" << c.total;
    }
}

}  // namespace
}  // namespace ravizo::admin
