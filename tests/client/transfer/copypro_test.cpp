// The progress window and its counter: the texts, when the display moves, the layout and
// what its close button does.
#include "client/ui/copypro.h"
#include "client/session/conversation.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QThread>
#include <QToolButton>

#include "client/language/mlanguage.h"
#include "qt_gtest.h"

namespace ravizo::client {
namespace {

// Each case traces progressText: an empty speed leaves the field after the speed label blank, and
// a given speed is printed with two decimals, so 1234.567 shows as 1234.57 and 0.0 as 0.00.
TEST(ProgressText, ShowsTheCounterAndTheSpeedWithTwoDecimals) {
    struct Case {
        int file, files;
        std::optional<double> speed;
        const char* expected;
    };
    const Case cases[] = {
        {1, 3, std::nullopt, "文件[ 1/3   速度: ]"},
        {2, 3, 12.5, "文件[ 2/3   速度:12.50 MB/s ]"},
        {3, 3, 0.0, "文件[ 3/3   速度:0.00 MB/s ]"},
        {7, 120, 1234.567, "文件[ 7/120   速度:1234.57 MB/s ]"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progressText(QStringLiteral("文件"), c.file, c.files, QStringLiteral("速度:"),
                               c.speed),
                  QString::fromUtf8(c.expected));
}

// The meter reports a display as due only when the bytes added since the last due report exceed
// 1048576, and a due report restarts that count.
TEST(ProgressMeter, IsDueOnlyAfterMoreThanOneMebibyteSinceTheLastDisplay) {
    ProgressMeter meter;
    meter.start();
    EXPECT_EQ(meter.megabytesPerSecond(), 0.0);
    struct Step {
        qint64 bytes;
        bool due;
    };
    // Traced: 51200 plus 997376 is exactly 1048576, which is not due; one more byte makes 1048577
    // and is due; another exact 1048576 is not due; then 1 is due, 5 MiB alone is due and 0 is
    // not.
    const Step steps[] = {{51200, false}, {1048576 - 51200, false}, {1, true},
                          {1048576, false}, {1, true}, {5 << 20, true}, {0, false}};
    for (const Step& s : steps) EXPECT_EQ(meter.add(s.bytes), s.due) << meter.total();
    EXPECT_EQ(meter.total(), 2 * 1048576 + 2 + (5 << 20));
    // The pause lets time pass after start, so the bytes already counted give a rate above zero.
    QThread::msleep(20);
    EXPECT_GT(meter.megabytesPerSecond(), 0.0);
}

// Both helpers look children up by object name and yield null if the window has no such child.
QProgressBar* bar(const CopyPro* window) {
    return window->findChild<QProgressBar*>(QStringLiteral("sPro"));
}
QLabel* label(const CopyPro* window) { return window->findChild<QLabel*>(QStringLiteral("Label1")); }

class CopyProTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected texts are the Chinese ones, so the language file must load before any
        // window is built.
        ASSERT_TRUE(clientLanguage().inputLanguage(QStringLiteral(LANGUAGE_FOLDER "/Chinese.lng")));
        owner_.resize(561, 603);
        owner_.show();
    }
    QWidget owner_;
};

TEST_F(CopyProTest, HasTheLayoutAndTextsOfTheProgressWindow) {
    auto* window = new CopyPro(&owner_);
    window->showFor(true, 3);
    EXPECT_TRUE(window->isVisible());
    // Showing the window disables its owner; deleting it at the end must enable the owner again.
    EXPECT_FALSE(owner_.isEnabled());
    EXPECT_EQ(window->size(), QSize(374, 100));
    EXPECT_TRUE(window->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(window->windowFlags() & Qt::Tool);  // not in the task bar
    EXPECT_EQ(window->windowTitle(), QStringLiteral("下载进度"));
    EXPECT_EQ(bar(window)->geometry(), QRect(23, 43, 329, 17));
    EXPECT_TRUE(bar(window)->styleSheet().contains(QStringLiteral("#3399ff")));
    EXPECT_EQ(bar(window)->value(), 0);
    EXPECT_EQ(label(window)->geometry(), QRect(24, 69, 329, 17));
    EXPECT_EQ(label(window)->alignment(), Qt::AlignCenter);
    EXPECT_EQ(label(window)->text(), QStringLiteral("文件[ 1/3   速度: ]"));

    // The first argument becomes both the bar value and the file counter in the label.
    window->showProgress(2, 1.5);
    EXPECT_EQ(bar(window)->value(), 2);
    EXPECT_EQ(label(window)->text(), QStringLiteral("文件[ 2/3   速度:1.50 MB/s ]"));

    // The first argument of showFor picks the title: true gives the download title, false the
    // upload title.
    window->showFor(false, 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("上传进度"));
    delete window;
    EXPECT_TRUE(owner_.isEnabled());
}

TEST_F(CopyProTest, ClosingOnlyAsksTheTransferToStop) {
    CopyPro window(&owner_);
    window.showFor(false, 2);
    QSignalSpy asked(&window, &CopyPro::closeRequested);
    window.findChild<QToolButton*>(QStringLiteral("closeButton"))->click();
    window.close();  // as the window manager would
    // Both the button click and a plain close emit closeRequested, yet the window stays open and
    // the owner stays disabled.
    EXPECT_EQ(asked.count(), 2);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(owner_.isEnabled());
}

}  // namespace
}  // namespace ravizo::client
