// The progress window of the file transfers (`CopyPro`): a small borderless window over the
// main window with its own title bar, a bar counting files and a line with the file counter
// and the average speed. The main window stays disabled while it is up. Its close button
// cancels the transfer; the transfer then closes the window.
//
// Texts come from section "CopyPro" of the language file: "Caption1" (download) or
// "Caption2" (upload) as the title, "TxT1" and "TxT2" around the counter.
//
// UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

namespace disk {

// The counter line: TxT1 "[ " i "/" n "   " TxT2, then " ]" before any speed is known or
// the speed with two decimals and " MB/s ]".
QString ProgressText(const QString& txt1, int file, int files, const QString& txt2,
                     std::optional<double> megabytesPerSecond);

// Bytes moved since a start, and when the display is due: only after more than 1,048,576
// bytes since it was last shown, never per chunk.
class ProgressMeter {
public:
    static constexpr qint64 kDisplayStep = 1048576;

    void start();
    // Adds `bytes` moved; true when the display is due (it then counts as shown).
    bool add(qint64 bytes);
    qint64 total() const { return total_; }
    // The average since start() in MiB per second; 0 before a millisecond has passed.
    double megabytesPerSecond() const;

private:
    QElapsedTimer clock_;
    qint64 total_ = 0;
    qint64 shownAt_ = 0;
};

class CopyPro : public QWidget {
    Q_OBJECT

public:
    // `owner` (may be null) is the window the progress window stands over.
    explicit CopyPro(QWidget* owner);
    // Enables the owner again, however the window goes.
    ~CopyPro() override;

    // Disables the owner, sets the caption for a download or an upload, applies the
    // language texts, shows the window centred on its owner, and sets the bar to `files`
    // with the first-file counter.
    void showFor(bool download, int files);
    // Shows file `file` of `files` with the speed; the bar follows the file.
    void showProgress(int file, double megabytesPerSecond);

    QProgressBar* bar() const { return bar_; }
    QLabel* label() const { return label_; }

signals:
    // The title bar's close button was pressed.
    void closeRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();

    QPointer<QWidget> owner_;
    QWidget* titleBar_ = nullptr;
    QLabel* caption_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QLabel* label_ = nullptr;
    int files_ = 0;
    QString txt1_;
    QString txt2_;
    std::optional<QPoint> dragFrom_;
};

}  // namespace disk
