#include "client/util/paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "qt_gtest.h"

namespace ravizo::client {
namespace {

TEST(FolderTexts, ParentUpAndLastName) {
    struct Case {
        QString path, parent, up, last;
    } cases[] = {
        // path            parentFolder  upOneFolder  lastFolderName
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
        EXPECT_EQ(parentFolder(c.path), c.parent);
        EXPECT_EQ(upOneFolder(c.path), c.up);
        EXPECT_EQ(lastFolderName(c.path), c.last);
    }
}

TEST(FolderTexts, ClientAndNativeForms) {
    EXPECT_EQ(toClientPath("/home/u/存档/a.sav"), "\\home\\u\\存档\\a.sav");
    EXPECT_EQ(toNativePath("\\home\\u\\存档\\a.sav"), "/home/u/存档/a.sav");
    EXPECT_EQ(toNativePath("/opt/disk\\Data\\CONFIG.INI"), "/opt/disk/Data/CONFIG.INI");
}

// An installed client writes its run-time files to WORKDIR, never into its program folder.
TEST(FolderTexts, RunTimeFilesFollowWorkDir) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = toClientPath(dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Data"));
    EXPECT_EQ(saveArchivePath(program), program + "\\SaveTmp.zip");
    EXPECT_EQ(tapwellPath(program), program + "\\Data\\Tapwell.ini");

    QFile config(dir.path() + "/Data/CONFIG.INI");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[SYSTEM]\r\nLANGUAGE=Chinese\r\nWORKDIR=/var/lib/ravizo-client/\r\n");
    config.close();
    EXPECT_EQ(runtimeFolder(program), "\\var\\lib\\ravizo-client");
    EXPECT_EQ(toNativePath(saveArchivePath(program)), "/var/lib/ravizo-client/SaveTmp.zip");
    EXPECT_EQ(toNativePath(tapwellPath(program)), "/var/lib/ravizo-client/Tapwell.ini");
}

}  // namespace
}  // namespace ravizo::client
