// The Api operations where the file system or the windows can surprise: folder chains,
// sizes of what is not a readable file, the message hook and waits that keep events
// running.
#include "client/util/api.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <filesystem>

#include "client/util/paths.h"
#include "qt_gtest.h"
#include "support/temp_dir.h"

namespace ravizo::client {
namespace {

namespace fs = std::filesystem;
using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

QString client(const std::string& native) { return toClientPath(QString::fromStdString(native)); }

TEST(MakeFolderChain, CreatesEachMissingLevelWithOrWithoutATrailingSeparator) {
    TempDir dir;
    makeFolderChain(client(dir / "a/存档/c"));
    EXPECT_TRUE(fs::is_directory(dir / "a/存档/c"));
    makeFolderChain(client(dir / "a/存档/d/e") + u'\\');
    EXPECT_TRUE(fs::is_directory(dir / "a/存档/d/e"));
    // A file in the way: the chain stops there quietly.
    writeFile(dir / "file", "x");
    makeFolderChain(client(dir / "file/below"));
    EXPECT_FALSE(fs::exists(dir / "file/below"));
    EXPECT_TRUE(fileExists(client(dir / "a")));
    EXPECT_TRUE(isFolder(client(dir / "a")));
    EXPECT_FALSE(isFolder(client(dir / "file")));
}

TEST(FileLength, IsTheSizeOfAReadableFileAndZeroForAnythingElse) {
    TempDir dir;
    writeFile(dir / "five", "12345");
    writeFile(dir / "big", "");
    fs::resize_file(dir / "big", 5ull << 30);
    fs::create_directories(dir / "folder");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);  // opening it must not wait
    writeFile(dir / "unreadable", "secret");
    fs::permissions(dir / "unreadable", fs::perms::none);
    struct Case {
        const char* name;
        qint64 length;
    };
    const bool root = geteuid() == 0;  // root reads whatever the permissions say
    for (const Case& c : {Case{"five", 5}, Case{"big", 5ll << 30}, Case{"folder", 0},
                          Case{"fifo", 0}, Case{"missing", 0},
                          Case{"unreadable", root ? 6 : 0}})
        EXPECT_EQ(fileLength(client(dir / c.name)), c.length) << c.name;
    deleteFileQuietly(client(dir / "five"));
    deleteFileQuietly(client(dir / "five"));  // a second time: nothing happens
    EXPECT_FALSE(fs::exists(dir / "five"));
}

TEST(WaitMs, LetsEventsRunAndLastsAtLeastItsTime) {
    // Even with no time left to wait, what is already queued runs: a thread held off the
    // processor for longer than a wait finds it used up when it comes back.
    bool ran = false;
    QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);
    waitMs(0);
    EXPECT_TRUE(ran);

    // Due within the wait, so it has run when the wait returns, even when the test thread
    // got no processor for the whole wait.
    bool fired = false;
    QTimer::singleShot(10, [&] { fired = true; });
    QElapsedTimer clock;
    clock.start();
    waitMs(60);
    EXPECT_TRUE(fired);
    EXPECT_GE(clock.elapsed(), 60);
}

TEST(Windows, TopmostAndCaptionKeepTheWindowWhereItWas) {
    QWidget window;
    window.setGeometry(100, 120, 300, 200);
    window.show();
    setTopmost(&window, true);
    EXPECT_TRUE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), QRect(100, 120, 300, 200));
    setTopmost(&window, false);
    EXPECT_FALSE(window.windowFlags() & Qt::WindowStaysOnTopHint);
    setFormCaption(&window, QStringLiteral("ALICE - 个人磁盘"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("ALICE - 个人磁盘"));
}

}  // namespace
}  // namespace ravizo::client
