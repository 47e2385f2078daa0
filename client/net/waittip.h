// The wait tip: a small borderless window, centred on the screen and kept above all
// others, with a spinner and one line of text, shown while a long request is pending. Each
// WaitTip object has at most one open and closes it when it goes; the client's is its
// main window's (client/ui/windowevents.h). Tests find it as the shown top-level window
// named "ShowWaitTip". UI thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

namespace ravizo::client {

// A colour given as the number 0x00BBGGRR, the form stored settings use.
QColor colorFromBgr(int bgr);

// How the tip looks. The defaults are the look of the delete wait.
struct WaitTipLook {
    QColor backColor = colorFromBgr(8421504);
    QColor textColor;  // invalid: the system's colour of highlighted text
    int fontSize = 8;  // points
    QColor spinnerColor = colorFromBgr(8388736);
    int lineWidth = 5;
    int intervalMs = 100;
    int lineStart = 16;
    int lineEnd = 18;
    int lines = 3;
};

class WaitTip {
public:
    WaitTip() = default;
    ~WaitTip();
    WaitTip(const WaitTip&) = delete;
    WaitTip& operator=(const WaitTip&) = delete;

    // Opens the tip with `text`, or gives the open one the new text and look. It does not
    // take the focus from the window the user works in.
    void open(const QString& text, const WaitTipLook& look = {});
    // Closes the tip; nothing happens when none is open.
    void close();
    // The open tip window, or nullptr.
    QWidget* window() const { return window_; }

private:
    QPointer<QWidget> window_;
};

}  // namespace ravizo::client
