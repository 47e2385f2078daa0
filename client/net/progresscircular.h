// A spinner: `lines` short strokes spread evenly round a circle, from radius lineStart to
// lineEnd, the leading one in the spinner colour and each following one fading towards
// the back colour. The figure turns one twelfth of a circle every interval while the
// widget is shown. UI thread only.
#pragma once

#include <QColor>
#include <QTimer>
#include <QWidget>

namespace ravizo::client {

class ProgressCircular : public QWidget {
    Q_OBJECT

public:
    static constexpr int kStepsPerTurn = 12;

    explicit ProgressCircular(QWidget* parent = nullptr);

    void setBackColor(const QColor& color);
    void setColor(const QColor& color);
    void setLineWidth(int width);
    // Milliseconds per step; values below 1 count as 1.
    void setInterval(int ms);
    void setLineStart(int radius);
    void setLineEnd(int radius);
    // At least 1.
    void setLines(int lines);

    const QColor& backColor() const { return backColor_; }
    const QColor& color() const { return color_; }
    int lineWidth() const { return lineWidth_; }
    int interval() const { return timer_.interval(); }
    int lineStart() const { return lineStart_; }
    int lineEnd() const { return lineEnd_; }
    int lines() const { return lines_; }
    // Position of the leading stroke, 0 to kStepsPerTurn - 1.
    int step() const { return step_; }
    bool spinning() const { return timer_.isActive(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void advance();

    QColor backColor_{Qt::gray};
    QColor color_{Qt::darkMagenta};
    int lineWidth_ = 5;
    int lineStart_ = 16;
    int lineEnd_ = 18;
    int lines_ = 3;
    int step_ = 0;
    QTimer timer_;
};

}  // namespace ravizo::client
