#include "common/file_io.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace ravizo {
namespace {

namespace fs = std::filesystem;

// Names up to the 255-byte limit can be stored, so they must be writable too: the temporary
// name beside them must not grow past the limit.
TEST(TempFileWriter, WritesNamesUpToTheLongestAllowed) {
    testing::TempDir dir;
    for (std::size_t length : {1u, 243u, 244u, 250u, 255u}) {
        SCOPED_TRACE(length);
        const std::string target = dir / std::string(length, 'n');
        TempFileWriter writer;
        ASSERT_TRUE(writer.open(target));
        ASSERT_TRUE(writer.write("bytes"));
        ASSERT_TRUE(writer.commit(false));
        EXPECT_EQ(readWholeFile(target), "bytes");

        const std::string created = dir / std::string(length, 'c');
        EXPECT_TRUE(createFileIfAbsent(created, "once"));
        EXPECT_FALSE(createFileIfAbsent(created, "twice"));
        EXPECT_EQ(readWholeFile(created), "once");
    }
    // Nothing but the files themselves is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 10);
}

}  // namespace
}  // namespace ravizo
