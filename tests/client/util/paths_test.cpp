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

// The one matcher behind the upload lists and the game saves.
TEST(ListingMatch, FollowsTheSystemsWildcardListing) {
    const struct {
        const char* name;
        const char* pattern;
        bool matches;
    } cases[] = {
        {"a.txt", "*.*", true},          {"README", "*.*", true},
        {".hidden", "*.*", true},        {"a.b.c", "*.*", true},
        {"slot1.sav", "*.sav", true},    {"SLOT1.SAV", "*.sav", true},
        {"存档.sav", "*.SAV", true},      {"slot1.sav.bak", "*.sav", false},
        {"x.dat", "*.sav", false},       {"a", "?", true},
        {"ab", "?", false},              {"", "?", false},
        {"", "*", true},                 {"profile.dat", "pro*", true},
        {"save", "save.*", true},        {"save.dat", "save.*", true},
        {"saves", "save.*", false},      {"slot7.dat", "slot?.dat", true},
        {"slot12.dat", "slot?.dat", false},
        // ".*" stands for "any extension or none": a name with an extension other than
        // the pattern's does not match through the shortened pattern.
        {"a.b", "*b.*", false},          {"ab", "*b.*", true},
        {"x.y", "x*.*", true},           {"abc*d", "abc*", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ListingMatch(QString::fromUtf8(c.name), QString::fromUtf8(c.pattern)), c.matches)
            << c.name << " ~ " << c.pattern;
}

}  // namespace
}  // namespace disk
