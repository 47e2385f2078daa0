// The look shared by every client window: one palette of colours, the window font and one
// style sheet for the control kinds the windows use (buttons, tool buttons, text boxes,
// group frames, the icon list). Windows take it through SkinnedWindow; nothing here keeps
// state. UI thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace ravizo::client::skin {

inline const QColor kTitleTop{0x35, 0x78, 0xbd};
inline const QColor kTitleBottom{0x24, 0x5c, 0x98};
inline const QColor kTitleText{Qt::white};
inline const QColor kBorder{0x1d, 0x4d, 0x80};
inline const QColor kBody{0xf2, 0xf5, 0xf9};
inline const QColor kAccent{0x2f, 0x6f, 0xb0};
inline const QColor kAccentDark{0x1f, 0x4f, 0x86};
inline const QColor kFolder{0xf2, 0xb6, 0x3c};
inline const QColor kFolderDark{0xd9, 0x96, 0x1e};
inline const QColor kDanger{0xc9, 0x3c, 0x37};

// Height of the title bar; the window can be dragged by it.
inline constexpr int kTitleHeight = 25;

// The font of every client window: a CJK-capable sans serif at 9 points.
QFont windowFont();

// The style sheet every SkinnedWindow carries.
QString styleSheet();

}  // namespace ravizo::client::skin
