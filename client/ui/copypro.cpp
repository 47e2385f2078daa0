/*
 * Shows a frameless progress window for file transfers over its owner's top-level window, with a
 * title bar of its own, a bar counting files and a centred line of text. showFor disables the
 * owner, loads the language texts, centres and shows the window and sets the bar's range.
 * showProgress then updates the bar and the text line for each file. The destructor enables the
 * owner again. Both the close button and any close event emit closeRequested instead of closing
 * the window. The three mouse handlers move the window by its title bar through the shared
 * dragFrom_.
 */
#include "client/ui/copypro.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include "client/language/mlanguage.h"
#include "client/net/waittip.h"
#include "client/util/api.h"

namespace ravizo::client {

namespace {

constexpr int kWidth = 374;
constexpr int kHeight = 100;
constexpr int kTitleHeight = 25;
constexpr int kBarColour = 16750899;  // 0x00BBGGRR
const QString kSection = QStringLiteral("CopyPro");

}  // namespace

// With txt1 "A", file 3, files 10, txt2 "B" and speed 1.5, the result is "A[ 3/10   B1.50 MB/s ]";
// with no speed it is "A[ 3/10   B ]".
QString progressText(const QString& txt1, int file, int files, const QString& txt2,
                     std::optional<double> megabytesPerSecond) {
    QString text = txt1 + QStringLiteral("[ ") + QString::number(file) + u'/' +
                   QString::number(files) + QStringLiteral("   ") + txt2;
    if (!megabytesPerSecond) return text + QStringLiteral(" ]");
    return text + QString::number(*megabytesPerSecond, 'f', 2) + QStringLiteral(" MB/s ]");
}

// The owner is replaced by its top-level window, so showFor disables the whole window; the
// QPointer becomes null if that window is destroyed first.
CopyPro::CopyPro(QWidget* owner) : QWidget(nullptr), owner_(owner ? owner->window() : nullptr) {
    setObjectName(kSection);
    // Not a child of the owner: disabling the owner would disable this window too.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(kWidth, kHeight);
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSizeF(8.25);
    setFont(font);
    setWindowTitle(QStringLiteral("下载进度"));
    createControls();
    // winId() gives both widgets native windows so that windowHandle() is non-null; the transient
    // parent then keeps this window above its owner.
    if (owner_) {
        winId();
        owner_->winId();
        windowHandle()->setTransientParent(owner_->windowHandle());
    }
}

CopyPro::~CopyPro() {
    if (owner_) owner_->setEnabled(true);
}

void CopyPro::createControls() {
    setStyleSheet(QStringLiteral(
        "#CopyPro { background: #F3F6FB; border: 1px solid #3E679A; }"
        "#nForm1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #5A8AC6,"
        " stop:1 #3E679A); }"
        "#nForm1 QLabel { color: white; font-weight: bold; }"
        "#nForm1 QToolButton { color: white; border: none; font-weight: bold; }"
        "#nForm1 QToolButton:hover { background: #C8463C; }"));

    titleBar_ = new QWidget(this);
    titleBar_->setObjectName(QStringLiteral("nForm1"));
    titleBar_->setAttribute(Qt::WA_StyledBackground);
    // Inset by one pixel on each side so the window's 1px border stays visible around the title
    // bar.
    titleBar_->setGeometry(1, 1, kWidth - 2, kTitleHeight);
    caption_ = new QLabel(windowTitle(), titleBar_);
    caption_->setTextFormat(Qt::PlainText);
    auto* close = new QToolButton(titleBar_);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setText(QStringLiteral("✕"));
    close->setFixedSize(kTitleHeight + 4, kTitleHeight - 2);
    close->setFocusPolicy(Qt::NoFocus);
    auto* titleLayout = new QHBoxLayout(titleBar_);
    titleLayout->setContentsMargins(8, 0, 1, 0);
    titleLayout->addWidget(caption_, 1);
    titleLayout->addWidget(close);

    bar_ = new QProgressBar(this);
    bar_->setObjectName(QStringLiteral("sPro"));
    bar_->setGeometry(23, 43, 329, 17);
    bar_->setTextVisible(false);
    // Starts with a range of 0 to 1 so the bar is not shown as busy before showFor sets the real
    // range.
    bar_->setRange(0, 1);
    bar_->setValue(0);
    bar_->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid #8FA6C4; background: white; }"
                       "QProgressBar::chunk { background: %1; }")
            .arg(colorFromBgr(kBarColour).name()));

    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("Label1"));
    label_->setTextFormat(Qt::PlainText);
    label_->setGeometry(24, 69, 329, 17);
    label_->setAlignment(Qt::AlignCenter);
    label_->setAttribute(Qt::WA_TranslucentBackground);

    // The caption follows every later change of the window title.
    connect(this, &QWidget::windowTitleChanged, caption_, &QLabel::setText);
    connect(close, &QToolButton::clicked, this, &CopyPro::closeRequested);
}

void CopyPro::showFor(bool download, int files) {
    const mLanguage& language = clientLanguage();
    txt1_ = language.getLang(kSection, QStringLiteral("TxT1"));
    txt2_ = language.getLang(kSection, QStringLiteral("TxT2"));
    if (owner_) owner_->setEnabled(false);
    setFormCaption(this, language.getLang(kSection, download ? QStringLiteral("Caption1")
                                                             : QStringLiteral("Caption2")));
    language.setLanguage(this);
    // The window is centred on the owner's frame if the owner is visible, otherwise on the primary
    // screen's available area, and as a last resort on a window-sized rect at the origin.
    const QRect area = owner_ && owner_->isVisible() ? owner_->frameGeometry()
                       : QGuiApplication::primaryScreen()
                           ? QGuiApplication::primaryScreen()->availableGeometry()
                           : QRect(0, 0, kWidth, kHeight);
    // Aligns the window's centre with the centre of the chosen area.
    move(area.center() - rect().center());
    show();
    files_ = files;
    // A range of 0 to 0 would show a busy bar.
    bar_->setRange(0, std::max(files, 1));
    bar_->setValue(0);
    // The counter always starts at 1, even when `files` is 0, which shows "1/0".
    label_->setText(progressText(txt1_, 1, files, txt2_, std::nullopt));
}

void CopyPro::showProgress(int file, double megabytesPerSecond) {
    bar_->setValue(file);
    label_->setText(progressText(txt1_, file, files_, txt2_, megabytesPerSecond));
}

void CopyPro::mousePressEvent(QMouseEvent* event) {
    // A drag starts only with the left button pressed within the top kTitleHeight pixels, that is,
    // on the title bar.
    if (event->button() == Qt::LeftButton && event->position().y() < kTitleHeight)
        dragFrom_ = event->globalPosition().toPoint() - pos();
    QWidget::mousePressEvent(event);
}

void CopyPro::mouseMoveEvent(QMouseEvent* event) {
    // The window follows the mouse only while a drag has started and the left button is still
    // held.
    if (dragFrom_ && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - *dragFrom_);
    QWidget::mouseMoveEvent(event);
}

void CopyPro::mouseReleaseEvent(QMouseEvent* event) {
    dragFrom_.reset();
    QWidget::mouseReleaseEvent(event);
}

void CopyPro::closeEvent(QCloseEvent* event) {
    // Only the transfer closes the window; a close from outside asks it to stop.
    event->ignore();
    emit closeRequested();
}

}  // namespace ravizo::client
