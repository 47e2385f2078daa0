#include "client/util/paths.h"

#include "qt_gtest.h"

namespace disk {
namespace {

TEST(FolderTexts, ParentUpAndLastName) {
    struct Case {
        QString path, parent, up, last;
    } cases[] = {
        // path            ParentFolder  UpOneFolder  LastFolderName
        {"C:\\a\\b.txt", "C:\\a", "C:\\", "a"},
        {"C:\\a\\", "C:\\a", "C:\\", "a"},
        {"C:\\a\\b\\c.txt", "C:\\a\\b", "C:\\a\\", "b"},
        {"C:\\a\\b\\", "C:\\a\\b", "C:\\a\\", "b"},
        {"\\a\\b\\", "\\a\\b", "\\a\\", "b"},
        {"\\a\\", "\\a", "\\", "a"},
        {"\\", "", "", ""},
        {"\\照片\\2009\\", "\\照片\\2009", "\\照片\\", "2009"},
        {"noseparator", "", "", ""},
        {"", "", "", ""},
        {"/home/u/x/", "/home/u/x", "", "x"},  // native POSIX paths work for the local two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(ParentFolder(c.path), c.parent);
        EXPECT_EQ(UpOneFolder(c.path), c.up);
        EXPECT_EQ(LastFolderName(c.path), c.last);
    }
}

TEST(FolderTexts, ClientAndNativeForms) {
    EXPECT_EQ(toClientPath("/home/u/存档/a.sav"), "\\home\\u\\存档\\a.sav");
    EXPECT_EQ(toNativePath("\\home\\u\\存档\\a.sav"), "/home/u/存档/a.sav");
    EXPECT_EQ(toNativePath("/opt/disk\\Data\\CONFIG.INI"), "/opt/disk/Data/CONFIG.INI");
}

}  // namespace
}  // namespace disk
