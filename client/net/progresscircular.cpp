/*
 * Draws a spinner that a QTimer steps round while the widget is visible. showEvent starts the
 * timer and hideEvent stops it. Each tick advances step_ and schedules a repaint, and paintEvent
 * draws every stroke from step_ and the current settings.
 */
#include "client/net/progresscircular.h"

#include <QPainter>
#include <QtMath>
#include <algorithm>

namespace ravizo::client {

ProgressCircular::ProgressCircular(QWidget* parent) : QWidget(parent) {
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &ProgressCircular::advance);
}

void ProgressCircular::setBackColor(const QColor& color) {
    backColor_ = color;
    update();
}

void ProgressCircular::setColor(const QColor& color) {
    color_ = color;
    update();
}

void ProgressCircular::setLineWidth(int width) {
    // Width, interval and line count are kept at 1 or more; the two radii are stored as given.
    lineWidth_ = std::max(width, 1);
    update();
}

void ProgressCircular::setInterval(int ms) { timer_.setInterval(std::max(ms, 1)); }

void ProgressCircular::setLineStart(int radius) {
    lineStart_ = radius;
    update();
}

void ProgressCircular::setLineEnd(int radius) {
    lineEnd_ = radius;
    update();
}

void ProgressCircular::setLines(int lines) {
    lines_ = std::max(lines, 1);
    update();
}

void ProgressCircular::advance() {
    // Wraps from kStepsPerTurn - 1 back to 0, so the head moves 30 degrees per tick.
    step_ = (step_ + 1) % kStepsPerTurn;
    update();
}

void ProgressCircular::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void ProgressCircular::hideEvent(QHideEvent* event) {
    timer_.stop();
    QWidget::hideEvent(event);
}

void ProgressCircular::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), backColor_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF centre(width() / 2.0, height() / 2.0);
    const double head = 360.0 * step_ / kStepsPerTurn;
    for (int i = 0; i < lines_; ++i) {
        // Stroke i trails the head by i spacings and keeps (lines - i) / lines of the colour.
        const double weight = double(lines_ - i) / lines_;
        // Each channel is mixed linearly between the back colour and the spinner colour. With 3
        // lines the weights are 1, 2/3 and 1/3; alpha is not mixed.
        const QColor shade = QColor::fromRgbF(
            backColor_.redF() + (color_.redF() - backColor_.redF()) * weight,
            backColor_.greenF() + (color_.greenF() - backColor_.greenF()) * weight,
            backColor_.blueF() + (color_.blueF() - backColor_.blueF()) * weight);
        const double angle = qDegreesToRadians(head - 360.0 * i / lines_);
        // Angle 0 points straight up and angles grow clockwise on screen, so step 3 puts the head
        // at 90 degrees, pointing right.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.setPen(QPen(shade, lineWidth_, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(centre + direction * lineStart_, centre + direction * lineEnd_);
    }
}

}  // namespace ravizo::client
