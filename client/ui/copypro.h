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

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;

namespace ravizo::client {

// The counter line: TxT1 "[ " i "/" n "   " TxT2, then " ]" before any speed is known or
// the speed with two decimals and " MB/s ]".
QString progressText(const QString& txt1, int file, int files, const QString& txt2,
                     std::optional<double> megabytesPerSecond);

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

}  // namespace ravizo::client
