/*
 * Draws the frameless frame: a painted gradient title bar holding the program icon, a caption
 * label and self-drawn buttons, above a body widget that subclasses fill. Close requests from the
 * button and from the window system both become closeClicked(). The exception is after unload()
 * has set unloading_, which is the only state in which closeEvent() accepts. Dragging by the top
 * kTitleHeight pixels first asks the window system to move the window. When that fails, the window
 * moves itself across the press, move and release events, sharing dragging_ and dragOffset_.
 */
#include "client/ui/skinnedwindow.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include "client/ui/icons.h"
#include "client/ui/skin.h"

namespace ravizo::client {

namespace {

class TitleBar : public QWidget {
public:
    explicit TitleBar(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("nForm1"));
        setFixedHeight(skin::kTitleHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient fill(0, 0, 0, height());
        fill.setColorAt(0, skin::kTitleTop);
        fill.setColorAt(1, skin::kTitleBottom);
        p.fillRect(rect(), fill);
        // A one-pixel highlight along the top edge, 25% lighter than the top colour of the
        // gradient.
        p.setPen(skin::kTitleTop.lighter(125));
        p.drawLine(0, 0, width(), 0);
    }
};

// The minimise and close buttons: flat glyphs that light up under the mouse.
class TitleButton : public QAbstractButton {
public:
    enum Kind { Minimise, Close };

    TitleButton(Kind kind, QWidget* parent) : QAbstractButton(parent), kind_(kind) {
        setObjectName(kind == Minimise ? QStringLiteral("nForm1Minimise")
                                       : QStringLiteral("nForm1Close"));
        setFixedSize(32, skin::kTitleHeight - 1);
        // Clicking a title button must not take keyboard focus away from the controls in the body.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::ArrowCursor);
        // Hover tracking, together with the enter and leave overrides below, repaints the button
        // so the underMouse() highlight appears and disappears.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (underMouse() || isDown()) {
            // Close lights up in danger red and minimise in a lighter title colour; a pressed
            // button is drawn 15% darker than its hover colour.
            const QColor hover = kind_ == Close ? skin::kDanger : skin::kTitleTop.lighter(125);
            p.fillRect(rect(), isDown() ? hover.darker(115) : hover);
        }
        p.setPen(QPen(skin::kTitleText, 1.4, Qt::SolidLine, Qt::RoundCap));
        // Glyphs are drawn around the centre: minimise as a 10-pixel bar 3 pixels below it, close
        // as two 9-pixel diagonals crossing at it.
        const QPointF c = QRectF(rect()).center();
        if (kind_ == Minimise) {
            p.drawLine(QPointF(c.x() - 5, c.y() + 3), QPointF(c.x() + 5, c.y() + 3));
        } else {
            p.drawLine(QPointF(c.x() - 4.5, c.y() - 4.5), QPointF(c.x() + 4.5, c.y() + 4.5));
            p.drawLine(QPointF(c.x() - 4.5, c.y() + 4.5), QPointF(c.x() + 4.5, c.y() - 4.5));
        }
    }
    void enterEvent(QEnterEvent* event) override {
        update();
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        update();
        QAbstractButton::leaveEvent(event);
    }

private:
    Kind kind_;
};

}  // namespace

SkinnedWindow::SkinnedWindow(QWidget* parent, bool showMinimise)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    // Once a close is accepted, Qt deletes the window, so a pointer to it must not be kept past
    // unload().
    setAttribute(Qt::WA_DeleteOnClose);
    setFont(skin::windowFont());
    setStyleSheet(skin::styleSheet());
    setWindowIcon(appIcon());

    titleBar_ = new TitleBar(this);
    auto* icon = new QLabel(titleBar_);
    icon->setObjectName(QStringLiteral("nForm1Icon"));
    icon->setPixmap(appIcon().pixmap(16, 16));
    caption_ = new QLabel(titleBar_);
    caption_->setObjectName(QStringLiteral("nForm1Caption"));
    caption_->setStyleSheet(QStringLiteral("color: white; font-weight: bold;"));
    // Plain text keeps any markup in a window title visible as text.
    caption_->setTextFormat(Qt::PlainText);
    // minimise_ stays null for windows without the button; each later use checks it.
    if (showMinimise) minimise_ = new TitleButton(TitleButton::Minimise, titleBar_);
    close_ = new TitleButton(TitleButton::Close, titleBar_);

    body_ = new QWidget(this);
    body_->setObjectName(QStringLiteral("skinBody"));

    if (minimise_) connect(minimise_, &QAbstractButton::clicked, this, &QWidget::showMinimized);
    connect(close_, &QAbstractButton::clicked, this, &SkinnedWindow::closeClicked);

    auto* bar = new QHBoxLayout(titleBar_);
    bar->setContentsMargins(7, 0, 0, 0);
    bar->setSpacing(6);
    bar->addWidget(icon);
    bar->addWidget(caption_, 1);
    if (minimise_) bar->addWidget(minimise_);
    bar->addWidget(close_);

    auto* frame = new QVBoxLayout(this);
    // The one-pixel margin leaves visible the border that paintEvent() draws around the whole
    // window.
    frame->setContentsMargins(1, 1, 1, 1);
    frame->setSpacing(0);
    frame->addWidget(titleBar_);
    frame->addWidget(body_, 1);
}

void SkinnedWindow::inform(const QString& title, const QString& text) const {
    showMessage({const_cast<SkinnedWindow*>(this), title, text, MessageIcon::Information,
                 MessageButtons::Ok});
}

// The flag is set before close() because closeEvent() reads it during that call. It is never
// reset, so from then on every close request is accepted.
void SkinnedWindow::unload() {
    unloading_ = true;
    close();
}

// Centres on the frame of a visible owner. Otherwise it uses the available area of the owner's
// screen, or of the primary screen when there is no owner. If no area is found, the position is
// left unchanged. Example: owner frame at (100,100) sized 800x600 has centre (499,399), so a
// 314x200 window moves to (343,300).
void SkinnedWindow::centreOn(const QWidget* owner) {
    QRect area;
    if (owner && owner->isVisible()) {
        area = owner->frameGeometry();
    } else if (QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isNull()) return;
    QRect frame(QPoint(0, 0), size());
    frame.moveCenter(area.center());
    move(frame.topLeft());
}

void SkinnedWindow::changeEvent(QEvent* event) {
    // Any setWindowTitle(), including one from the language table, relabels the caption.
    if (event->type() == QEvent::WindowTitleChange) caption_->setText(windowTitle());
    QWidget::changeEvent(event);
}

void SkinnedWindow::closeEvent(QCloseEvent* event) {
    if (unloading_) {
        event->accept();
        return;
    }
    // Only the window itself decides what closing means.
    event->ignore();
    emit closeClicked();
}

void SkinnedWindow::mousePressEvent(QMouseEvent* event) {
    // Presses on the title buttons are taken by the buttons themselves; presses on the icon and
    // caption labels reach this handler and start a drag.
    if (event->button() == Qt::LeftButton && event->position().y() < skin::kTitleHeight) {
        // The window system moves it when it can (Wayland allows nothing else).
        if (windowHandle() && windowHandle()->startSystemMove()) return;
        dragging_ = true;
        // The offset is the press point relative to the frame's top-left corner. For example, a
        // press at (500,210) with the frame at (400,200) gives (100,10); a move to (600,300) then
        // places the window at (500,290).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        return;
    }
    QWidget::mousePressEvent(event);
}

void SkinnedWindow::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void SkinnedWindow::mouseReleaseEvent(QMouseEvent* event) {
    // A left release ends a manual drag; any other release goes to QWidget as usual.
    if (dragging_ && event->button() == Qt::LeftButton) {
        dragging_ = false;
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void SkinnedWindow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), skin::kBody);
    p.setPen(skin::kBorder);
    // The rectangle is shrunk by one pixel on the right and bottom so the border's last row and
    // column fall inside the widget.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace ravizo::client
