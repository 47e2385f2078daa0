// The wait tip window and its spinner, rendered on the offscreen platform.
#include "client/net/waittip.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "client/net/progresscircular.h"
#include "qtwait.h"
#include "top_window.h"

namespace ravizo::client {
namespace {

using ravizo::testing::pumpEvents;
using ravizo::testing::waitUntil;

// Fixture for the wait tip tests. Closing the tip hides it at once, but the window is deleted
// later (see the QPointer wait further down). Pumping events briefly lets that deletion run, so
// the next test never finds the old window by its name.
class WaitTipTest : public ::testing::Test {
protected:
    void TearDown() override {
        closeWaitTip();
        pumpEvents(10);
    }
};

// shownWaitTip() only returns a visible window named "ShowWaitTip", so passing the first ASSERT
// already proves the tip was opened and shown.
TEST_F(WaitTipTest, OpensAsASmallRoundedTopmostToolWindowInTheMiddleOfTheScreen) {
    openWaitTip(QStringLiteral("Deleting"));
    QWidget* tip = shownWaitTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->isVisible());
    EXPECT_EQ(tip->objectName(), QStringLiteral("ShowWaitTip"));
    EXPECT_EQ(tip->size(), QSize(180, 90));
    const Qt::WindowFlags flags = tip->windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
    // Masking with WindowType_Mask drops the hint bits checked above, so only the window type
    // itself is compared with Qt::Tool.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);  // not in the taskbar
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    // A 180 x 90 window's integer centre and the screen's integer centre can round differently, so
    // a one-pixel offset is still counted as centred.
    EXPECT_LE((tip->geometry().center() - screenCentre).manhattanLength(), 1);

    // Rounded rectangle from (1, 1) with 20 x 20 corners.
    const QRegion mask = tip->mask();
    // (0, 45) lies left of the outline, which starts at x = 1. (1, 1) and (179, 89) are box
    // corners cut off by the 20 x 20 rounding. (90, 0) lies above the top edge.
    for (QPoint outside : {QPoint(0, 45), QPoint(90, 0), QPoint(1, 1), QPoint(179, 89)})
        EXPECT_FALSE(mask.contains(outside)) << outside.x() << "," << outside.y();
    for (QPoint inside : {QPoint(1, 45), QPoint(90, 1), QPoint(90, 45), QPoint(175, 80)})
        EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();

    auto* spinner = tip->findChild<ProgressCircular*>();
    ASSERT_NE(spinner, nullptr);
    // 70 + 41 / 2 is about 90, the middle of the 180-wide tip. The spinner ends at y = 57, leaving
    // the lower part for the text.
    EXPECT_EQ(spinner->geometry(), QRect(70, 16, 41, 41));
    // The delete's look: grey back, purple strokes 5 wide from radius 16 to 18, 3 of them.
    EXPECT_EQ(spinner->backColor(), QColor(128, 128, 128));
    EXPECT_EQ(spinner->color(), QColor(128, 0, 128));
    EXPECT_EQ(spinner->lineWidth(), 5);
    EXPECT_EQ(spinner->interval(), 100);
    EXPECT_EQ(spinner->lineStart(), 16);
    EXPECT_EQ(spinner->lineEnd(), 18);
    EXPECT_EQ(spinner->lines(), 3);
}

// Collects every pixel that is neither the grey background nor inside the spinner's square. Their
// left and right extremes and topmost row then give the text's position.
TEST_F(WaitTipTest, TextIsCentredOnOneLineBelowTheSpinner) {
    WaitTipLook look;
    look.textColor = Qt::white;
    look.fontSize = 10;
    openWaitTip(QStringLiteral("Working on it"), look);
    QWidget* tip = shownWaitTip();
    ASSERT_NE(tip, nullptr);
    const QImage image = tip->grab().toImage();
    const QColor back(128, 128, 128);
    int left = image.width(), right = -1, lowestTop = image.height();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const bool inSpinner = QRect(70, 16, 41, 41).contains(x, y);
            if (inSpinner || image.pixelColor(x, y) == back) continue;
            if (x == 0 || y == 0) continue;  // outside the rounded outline
            left = std::min(left, x);
            right = std::max(right, x);
            lowestTop = std::min(lowestTop, y);
        }
    }
    ASSERT_GE(right, left) << "no text drawn";
    // The topmost text pixel must be at or below y = 63, clear of the spinner, which ends at 57.
    EXPECT_GE(lowestTop, 63);
    // For text centred in columns 0..179, left + right equals 179. A tolerance of 6 allows the
    // text's midpoint to sit about 3 pixels off.
    EXPECT_LE(std::abs((left + right) - 179), 6) << left << ".." << right;
}

// A QPointer becomes null when its window is deleted, so it can tell reuse of the window from a
// new one. The second open passes another look, and that look must be applied to the same window.
TEST_F(WaitTipTest, ReopeningReusesTheWindowAndClosingTwiceIsHarmless) {
    openWaitTip(QStringLiteral("first"));
    QPointer<QWidget> first = shownWaitTip();
    WaitTipLook look;
    look.lines = 12;
    look.spinnerColor = colorFromBgr(0x0000FF);
    openWaitTip(QStringLiteral("second"), look);
    EXPECT_EQ(shownWaitTip(), first.data());
    auto* spinner = first->findChild<ProgressCircular*>();
    EXPECT_EQ(spinner->lines(), 12);
    // colorFromBgr takes the lowest byte as red, so 0x0000FF gives pure red.
    EXPECT_EQ(spinner->color(), QColor(255, 0, 0));

    closeWaitTip();
    EXPECT_EQ(shownWaitTip(), nullptr);
    // After closing, the tip is no longer found at once, because it is hidden, but the window
    // itself goes away only once events run.
    EXPECT_TRUE(waitUntil([&] { return first.isNull(); }));
    // A second close, with no tip left, must change nothing.
    closeWaitTip();
    EXPECT_EQ(shownWaitTip(), nullptr);
}

// A 10 ms interval makes steps frequent enough to see within the wait. The spinner does not turn
// before it is shown, and showing it is what starts the steps.
TEST_F(WaitTipTest, SpinnerTurnsWhileShownAndStopsWhenHidden) {
    ProgressCircular spinner;
    spinner.resize(41, 41);
    spinner.setInterval(10);
    EXPECT_FALSE(spinner.spinning());
    spinner.show();
    const QImage before = spinner.grab().toImage();
    const int start = spinner.step();
    ASSERT_TRUE(waitUntil([&] { return spinner.step() != start; }, 2000));
    // A changed step must also change what is painted, not only the counter.
    EXPECT_NE(spinner.grab().toImage(), before);
    spinner.hide();
    EXPECT_FALSE(spinner.spinning());
}

}  // namespace
}  // namespace ravizo::client
