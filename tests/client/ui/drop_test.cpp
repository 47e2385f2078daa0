// What a drag source is told about a drop on the file list, through real QDrag drags: an
// upload copies, so a drop that is taken answers Copy and one that sends nothing answers
// Ignore, never Move (a source that honours Move deletes the guest's originals). The drags
// run on the "minimal" platform, whose drag loop follows the mouse events a test sends.
#include <QDrag>
#include <QLabel>
#include <QMimeData>
#include <QUrl>
#include <QWindow>
#include <filesystem>
#include <functional>

#include "support/engine_process.h"
#include "support/temp_dir.h"
#include "window_fixture.h"

namespace ravizo::client {
namespace {

using ravizo::testing::EngineProcess;
using ravizo::testing::TempDir;

class DropTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("minimal"));
        // The session's messages come from the client's own table.
        ASSERT_TRUE(clientLanguage().inputLanguage(QStringLiteral(LANGUAGE_FOLDER "/English.lng")));
        // The source: a window of its own beside the target, where the drag begins.
        source_.setObjectName(QStringLiteral("dragSource"));
        source_.setGeometry(-400, -400, 80, 40);
        source_.show();
    }

    QList<QUrl> localUrls(std::initializer_list<const char*> names) const {
        QList<QUrl> urls;
        for (const char* name : names)
            urls.append(QUrl::fromLocalFile(QString::fromStdString(files_ / name)));
        return urls;
    }

    // Presses the mouse on the source, starts a drag of `urls` offering `offered` with Move
    // proposed (what a file manager does by default), moves onto `target` at `at` and
    // releases there: what QDrag::exec reports, the source's answer.
    Qt::DropAction drag(QWidget* target, QPoint at, const QList<QUrl>& urls,
                        Qt::DropActions offered = Qt::CopyAction | Qt::MoveAction) {
        QWindow* from = source_.windowHandle();
        QWindow* to = target->window()->windowHandle();
        const QPoint onTarget = to->mapFromGlobal(target->mapToGlobal(at));
        QTest::mousePress(from, Qt::LeftButton, {}, QPoint(10, 10));
        auto* data = new QMimeData;
        data->setUrls(urls);
        QDrag drag(&source_);
        drag.setMimeData(data);
        // Runs inside the drag's own event loop.
        QTimer::singleShot(0, to, [to, onTarget] {
            QTest::mouseMove(to, onTarget - QPoint(5, 5));
            QTest::mouseMove(to, onTarget);
            QTest::mouseRelease(to, Qt::LeftButton, {}, onTarget);
        });
        return drag.exec(offered, Qt::MoveAction);
    }

    void TearDown() override {
        UiTest::TearDown();
        clientLanguage().clear();
    }

    TempDir files_;
    QLabel source_{QStringLiteral("files")};
};

TEST_F(DropTest, TheListAnswersCopyForATakenDropAndIgnoreOtherwise) {
    ravizo::testing::writeFile(files_ / "a.txt", "a");
    ravizo::testing::writeFile(files_ / "Pictures/p.png", "p");
    DiskListView list;
    list.setGeometry(0, 0, 300, 200);
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    bool take = true;
    QStringList handed;
    list.setDropHandler([&](const QStringList& paths) {
        handed = paths;
        return take;
    });
    const QString a = QString::fromStdString(files_ / "a.txt");
    const QString pictures = QString::fromStdString(files_ / "Pictures");

    struct Case {
        const char* what;
        QList<QUrl> urls;
        Qt::DropActions offered;
        bool take;
        Qt::DropAction answer;
        QStringList handed;  // what the handler got; empty: not asked
    } cases[] = {
        {"taken", localUrls({"a.txt", "Pictures"}), Qt::CopyAction | Qt::MoveAction, true,
         Qt::CopyAction, {a, pictures}},
        {"copy only offered", localUrls({"a.txt"}), Qt::CopyAction, true, Qt::CopyAction, {a}},
        {"refused by the handler", localUrls({"a.txt"}), Qt::CopyAction | Qt::MoveAction,
         false, Qt::IgnoreAction, {a}},
        {"no local file", {QUrl(QStringLiteral("https://example.com/a.txt"))},
         Qt::CopyAction | Qt::MoveAction, true, Qt::IgnoreAction, {}},
        {"move only offered", localUrls({"a.txt"}), Qt::MoveAction, true, Qt::IgnoreAction, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        take = c.take;
        handed.clear();
        EXPECT_EQ(drag(&list, QPoint(150, 100), c.urls, c.offered), c.answer);
        EXPECT_EQ(handed, c.handed);
    }

    // Without a handler (nobody logged in) nothing is taken.
    list.setDropHandler({});
    EXPECT_EQ(drag(&list, QPoint(150, 100), localUrls({"a.txt"})), Qt::IgnoreAction);
}

TEST_F(DropTest, TheDiskBrowserAnswersCopyOnlyWhenItUploads) {
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=1\r\nAUTOCLEAR=30\r\n");
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(registerAndLogIn(QStringLiteral("dora"), QStringLiteral("pw12")));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(mavrel_));
    mavrel_->setMessageHandler(catchMessages());
    messages_.clear();
    const std::string disk = engine.storageRoot() + "DORA/Disk/";
    const std::string bytes = "the guest's notes\n";
    ravizo::testing::writeFile(files_ / "notes.txt", bytes);
    // Over the disk's 1 MB.
    ravizo::testing::writeFile(files_ / "big.bin", std::string(2 * 1024 * 1024, 'b'));

    DiskListView* list = listView();
    const QPoint middle = list->viewport()->rect().center();
    EXPECT_EQ(drag(list->viewport(), middle, localUrls({"big.bin"})), Qt::IgnoreAction);
    EXPECT_TRUE(nextMessageIs("Mavrel", "TxT2"));

    EXPECT_EQ(drag(list->viewport(), middle, localUrls({"notes.txt"})), Qt::CopyAction);
    ASSERT_TRUE(waitUntil([&] {
        return std::filesystem::exists(disk + "notes.txt") &&
               ravizo::testing::readFile(disk + "notes.txt") == bytes;
    }));
    // The original stays where it was.
    EXPECT_EQ(ravizo::testing::readFile(files_ / "notes.txt"), bytes);
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace ravizo::client
