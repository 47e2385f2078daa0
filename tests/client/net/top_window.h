// Windows of the client that are nobody's child (the wait tip; the disk browser's dialogs,
// since a disabled owner would disable its children), found as tests find every other
// control: by name.
#pragma once

#include <QApplication>
#include <QWidget>

namespace ravizo::client {

// The shown window named `name`; null once it has been hidden or deleted.
template <class Window>
Window* topWindow(const char* name) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == QLatin1String(name) && window->isVisible())
            if (auto* found = qobject_cast<Window*>(window)) return found;
    return nullptr;
}

// The wait tip on the screen, or null.
inline QWidget* shownWaitTip() { return topWindow<QWidget>("ShowWaitTip"); }

}  // namespace ravizo::client
