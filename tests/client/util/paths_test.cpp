#include "client/util/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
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

// An installed client writes its run-time files below WORKDIR, never into its program
// folder, and each local account into a folder of its own (0700) that no other can read.
TEST(FolderTexts, RunTimeFilesGoToAFolderOfThisAccountBelowWorkDir) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = toClientPath(dir.path());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Data"));
    EXPECT_EQ(saveArchivePath(program), program + "\\SaveTmp.zip");
    EXPECT_EQ(tapwellPath(program), program + "\\Data\\Tapwell.ini");

    const QString work = dir.path() + "/work";
    ASSERT_TRUE(QDir().mkpath(work));
    QFile config(dir.path() + "/Data/CONFIG.INI");
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write("[SYSTEM]\r\nLANGUAGE=Chinese\r\nWORKDIR=" + work.toUtf8() + "/\r\n");
    config.close();
    // An older client's Tapwell.ini, shared by every account in WORKDIR, is this account's.
    QFile old(work + "/Tapwell.ini");
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("[LOVEGAME]\r\nLIST=12|\r\n");
    old.close();
    ASSERT_TRUE(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                   QFile::WriteGroup | QFile::ReadOther));

    const QString own = work + "/ravizo-" + QString::number(::geteuid());
    EXPECT_EQ(toNativePath(runtimeFolder(program)), own);
    EXPECT_EQ(toNativePath(saveArchivePath(program)), own + "/SaveTmp.zip");
    EXPECT_EQ(toNativePath(tapwellPath(program)), own + "/Tapwell.ini");
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(own).constData(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The habits moved in, readable by this account alone; the old name leads there.
    QFile moved(own + "/Tapwell.ini");
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), "[LOVEGAME]\r\nLIST=12|\r\n");
    EXPECT_EQ(moved.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    EXPECT_EQ(QFile::symLinkTarget(work + "/Tapwell.ini"), own + "/Tapwell.ini");
}

// A name in WORKDIR that another account made first (a link to its own folder, or a folder
// others may enter) is passed over: this account's own data folder takes its place.
TEST(FolderTexts, AFolderNotOursInWorkDirIsNeverUsed) {
    for (const bool link : {true, false}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString program = toClientPath(dir.path());
        const QString work = dir.path() + "/work";
        ASSERT_TRUE(QDir().mkpath(work + "/theirs") && QDir(dir.path()).mkpath("Data"));
        QFile config(dir.path() + "/Data/CONFIG.INI");
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[SYSTEM]\r\nWORKDIR=" + work.toUtf8() + "\r\n");
        config.close();
        const QString own = work + "/ravizo-" + QString::number(::geteuid());
        if (link) {
            ASSERT_TRUE(QFile::link(work + "/theirs", own));
        } else {
            ASSERT_TRUE(QDir().mkpath(own));
            ASSERT_TRUE(QFile::setPermissions(own, QFile::ReadOwner | QFile::WriteOwner |
                                                       QFile::ExeOwner | QFile::ReadOther |
                                                       QFile::ExeOther));
        }
        const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        const QString folder = toNativePath(runtimeFolder(program));
        EXPECT_EQ(folder, QDir::cleanPath(data + "/ravizo-client")) << link;
        EXPECT_EQ(QFileInfo(folder).permissions() & 0x0077, 0) << link;
        EXPECT_TRUE(QDir(work + "/theirs").isEmpty()) << link;
    }
}

}  // namespace
}  // namespace ravizo::client
