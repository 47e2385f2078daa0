/*
 * Produces the shared window font and style sheet. Both are built afresh on each call and nothing
 * here keeps state. The style sheet writes some of the palette in skin.h as literals: #f2f5f9 is
 * kBody, #2f6fb0 is kAccent and #245c98 is kTitleBottom. A palette change therefore has to be made
 * in both places.
 */
#include "client/ui/skin.h"

#include <QStringList>

namespace ravizo::client::skin {

QFont windowFont() {
    QFont font;
    // Windows first, then what Debian's CJK fonts offer; the list ends in the generic
    // family so some font is always found.
    font.setFamilies({QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans"),
                      QStringLiteral("Sans Serif")});
    // If none of the listed families is installed, the SansSerif hint still steers Qt to a sans
    // serif substitute.
    font.setStyleHint(QFont::SansSerif);
    // The size is set in points rather than pixels, so the text follows the screen's DPI.
    font.setPointSize(9);
    return font;
}

// #skinBody matches the object name SkinnedWindow gives its body. Tool buttons and list frames are
// matched by the dynamic properties toolbar and listFrame, so only widgets that set these
// properties to true get those rules; other tool buttons and frames keep the default look.
// lineedit-password-character sets the mask character of password boxes.
QString styleSheet() {
    // Selectors use object names only for the title bar; everything else goes by kind so
    // a new control looks right without extra work.
    return QStringLiteral(R"(
QWidget#skinBody { background: #f2f5f9; }
QLabel { color: #1e2a36; }
QGroupBox {
    border: 1px solid #c5d2e2; border-radius: 5px; margin-top: 9px; padding-top: 4px;
    background: #f9fbfd;
}
QGroupBox::title {
    subcontrol-origin: margin; left: 9px; padding: 0 4px; color: #245c98; font-weight: bold;
}
QLineEdit {
    border: 1px solid #a9bbd0; border-radius: 3px; padding: 1px 5px; background: white;
    selection-background-color: #2f6fb0; lineedit-password-character: 42;
}
QLineEdit:focus { border: 1px solid #2f6fb0; }
QPushButton {
    border: 1px solid #9fb3cc; border-radius: 4px; padding: 2px 10px; color: #17324f;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e3ebf5);
}
QPushButton:hover {
    border-color: #3f80c4;
    background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f6faff, stop:1 #d6e6f8);
}
QPushButton:pressed { background: #c9dcf2; }
QPushButton:focus { border-color: #2f6fb0; }
QPushButton:disabled { color: #8a96a3; border-color: #c9d2dc; background: #eef1f4; }
QToolButton[toolbar="true"] {
    border: 1px solid transparent; border-radius: 5px; padding: 2px 0px; color: #17324f;
    background: transparent;
}
QToolButton[toolbar="true"]:hover { border-color: #9fc0e6; background: #e3eefb; }
QToolButton[toolbar="true"]:pressed { background: #cfe0f5; }
QToolButton[toolbar="true"]:disabled { color: #8a96a3; }
QFrame[listFrame="true"] { border: 1px solid #bccbdc; border-radius: 4px; background: white; }
QListView { border: none; background: white; outline: none; }
QListView::item { color: #1e2a36; border-radius: 4px; padding: 2px; }
QListView::item:hover { background: #eaf2fc; }
QListView::item:selected { background: #cfe2f8; color: #0f2b4a; }
QProgressBar {
    border: 1px solid #b4c4d6; border-radius: 3px; background: #e9eef4; max-height: 8px;
}
QProgressBar::chunk { border-radius: 2px; background: #3f84c8; }
QMenu { background: white; border: 1px solid #9fb3cc; padding: 3px; }
QMenu::item { padding: 4px 26px 4px 22px; color: #1e2a36; }
QMenu::item:selected { background: #d6e6f8; color: #0f2b4a; }
QMenu::separator { height: 1px; background: #d3dce7; margin: 3px 6px; }
)");
}

}  // namespace ravizo::client::skin
