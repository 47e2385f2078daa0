/*
 * Keeps at most one wait window alive through a function-local QPointer. openWaitTip creates the
 * window on first use or reuses it, applies the text and look, then centres, shows and raises it.
 * closeWaitTip stops the window, hides it and schedules its deletion. While the window is open, a
 * one-second timer raises it again, and its paintEvent draws the text below a ProgressCircular
 * child.
 */
#include "client/net/waittip.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include "client/net/progresscircular.h"

namespace ravizo::client {

namespace {

constexpr int kWidth = 180;
constexpr int kHeight = 90;
constexpr int kTextTop = 63;
constexpr int kCornerDiameter = 20;
constexpr int kRaiseIntervalMs = 1000;
const QRect kSpinnerGeometry(70, 16, 41, 41);

class WaitTip : public QWidget {
public:
    WaitTip() {
        setObjectName(QStringLiteral("ShowWaitTip"));
        // A tool window stays out of the taskbar; it must not steal the focus either.
        setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFixedSize(kWidth, kHeight);

        spinner_ = new ProgressCircular(this);
        spinner_->setGeometry(kSpinnerGeometry);

        QPainterPath outline;
        // The outline starts at (1, 1) with corner radius 10; setMask clips the window to it, so
        // the corners outside it are not part of the window.
        outline.addRoundedRect(QRectF(1, 1, kWidth - 1, kHeight - 1), kCornerDiameter / 2.0,
                               kCornerDiameter / 2.0);
        setMask(QRegion(outline.toFillPolygon().toPolygon()));

        raiseTimer_.setInterval(kRaiseIntervalMs);
        connect(&raiseTimer_, &QTimer::timeout, this, &QWidget::raise);
    }

    void apply(const QString& text, const WaitTipLook& look) {
        text_ = text;
        backColor_ = look.backColor;
        // An invalid textColor falls back to the palette's highlighted-text colour, and a fontSize
        // of 0 or less keeps the font's default size.
        textColor_ = look.textColor.isValid()
                         ? look.textColor
                         : QApplication::palette().color(QPalette::HighlightedText);
        QFont font(QStringLiteral("Tahoma"));
        font.setStyleHint(QFont::SansSerif);
        if (look.fontSize > 0) font.setPointSize(look.fontSize);
        setFont(font);

        // The spinner gets the tip's background so its fading strokes blend into the window; its
        // setters clamp width, interval and lines to at least 1.
        spinner_->setBackColor(look.backColor);
        spinner_->setColor(look.spinnerColor);
        spinner_->setLineWidth(look.lineWidth);
        spinner_->setInterval(look.intervalMs);
        spinner_->setLineStart(look.lineStart);
        spinner_->setLineEnd(look.lineEnd);
        spinner_->setLines(look.lines);
        update();
    }

    void open() {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), size());
            // The window is centred on the full geometry of the primary screen; with no screen it
            // keeps its last position.
            frame.moveCenter(screen->geometry().center());
            move(frame.topLeft());
        }
        show();
        raise();
        raiseTimer_.start();
    }

    void shut() {
        raiseTimer_.stop();
        hide();
        deleteLater();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), backColor_);
        painter.setPen(textColor_);
        // Centres the text in a band from y 63 to the bottom, below the spinner. For text 100 px
        // wide, x is (180 - 100) / 2 = 40.
        const int x = (width() - QFontMetrics(font()).horizontalAdvance(text_)) / 2;
        painter.drawText(QRect(x, kTextTop, width() - x, height() - kTextTop),
                         Qt::AlignLeft | Qt::AlignTop, text_);
    }

private:
    ProgressCircular* spinner_ = nullptr;
    QTimer raiseTimer_;
    QString text_;
    QColor backColor_ = colorFromBgr(8421504);
    QColor textColor_;
};

QPointer<WaitTip>& openTip() {
    static QPointer<WaitTip> tip;
    return tip;
}

}  // namespace

// The low byte is red, the next green and the third blue, so 0x0000FF gives pure red; higher bits
// are dropped.
QColor colorFromBgr(int bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

void openWaitTip(const QString& text, const WaitTipLook& look) {
    QPointer<WaitTip>& tip = openTip();
    if (!tip) tip = new WaitTip;
    tip->apply(text, look);
    tip->open();
}

void closeWaitTip() {
    QPointer<WaitTip>& tip = openTip();
    if (!tip) return;
    tip->shut();
    // The pointer is cleared at once because deletion is deferred; a new openWaitTip then builds a
    // fresh window.
    tip = nullptr;
}

}  // namespace ravizo::client
