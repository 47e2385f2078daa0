// The wait tip: a small borderless window, centred on the screen and kept above all
// others, with a spinner and one line of text, shown while a long request is pending. At
// most one is open; it belongs to this module. Tests find it as the shown top-level window
// named "ShowWaitTip". UI thread only.
#pragma once

#include <QColor>
#include <QString>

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

// Opens the tip with `text`, or gives the open one the new text and look. It does not take
// the focus from the window the user works in.
void openWaitTip(const QString& text, const WaitTipLook& look = {});

// Closes the tip; nothing happens when none is open.
void closeWaitTip();

}  // namespace ravizo::client
