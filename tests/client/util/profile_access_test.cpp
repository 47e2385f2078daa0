/*
 * Tests reading, writing and deleting INI-style values through a path in the client's backslash
 * form that points at a native file.
 */
#include "client/util/profile_access.h"

#include "client/util/paths.h"
#include "qt_gtest.h"
#include "support/temp_dir.h"

namespace ravizo::client {
namespace {

using ravizo::testing::readFile;
using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

TEST(ProfileAccess, ReadsWritesAndDeletesThroughClientPaths) {
    TempDir dir;
    writeFile(dir / "Data/Tapwell.ini",
              "[UserHabit]\r\nIP=IP\r\nIME=\r\n[LOVEGAME]\r\nIDLIST=12|\r\n");
    // The client builds paths on its program folder with "\".
    const QString file = toClientPath(QString::fromStdString(dir.path())) + "\\Data\\Tapwell.ini";

    EXPECT_EQ(readProfileValue(file, "UserHabit", "IP"), "IP");  // a value equal to its key
    EXPECT_EQ(readProfileValue(file, "userhabit", "ime"), "");
    // A missing key, section or file reads as empty text.
    EXPECT_EQ(readProfileValue(file, "UserHabit", "URL"), "");
    EXPECT_EQ(readProfileValue(file, "NOSECTION", "IP"), "");
    EXPECT_EQ(readProfileValue(file + "x", "UserHabit", "IP"), "");

    writeProfileValue(file, "UserHabit", "IME", "中文输入法|English");
    EXPECT_EQ(readProfileValue(file, "UserHabit", "IME"), "中文输入法|English");
    deleteProfileSection(file, "LOVEGAME");
    // Deleting a section that is not there changes nothing.
    deleteProfileSection(file, "ABSENT");
    EXPECT_EQ(readProfileValue(file, "LOVEGAME", "IDLIST"), "");
    // The rewritten file keeps CR LF line ends, replaces IME in place and holds nothing of the
    // deleted section.
    EXPECT_EQ(readFile(dir / "Data/Tapwell.ini"),
              "[UserHabit]\r\nIP=IP\r\nIME=中文输入法|English\r\n");
}

}  // namespace
}  // namespace ravizo::client
