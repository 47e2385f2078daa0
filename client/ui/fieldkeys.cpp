#include "client/ui/fieldkeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <utility>

#include "client/util/fields.h"

namespace ravizo::client {

void FieldKeys::watch(QLineEdit* box, bool filtered, std::function<void()> onEnter) {
    rules_.insert(box, Rule{filtered, std::move(onEnter)});
    box->installEventFilter(this);
    connect(box, &QObject::destroyed, this, [this](QObject* gone) { rules_.remove(gone); });
}

bool FieldKeys::eventFilter(QObject* watched, QEvent* event) {
    const auto rule = rules_.constFind(watched);
    if (rule == rules_.constEnd()) return false;
    if (event->type() == QEvent::InputMethod) return rule->filtered;
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && rule->onEnter) {
        const std::function<void()> onEnter = rule->onEnter;  // may unload the box
        onEnter();
        return true;
    }
    // Keys that type nothing (arrows, Home, Delete, which X11 reports as DEL) are not
    // characters and always pass.
    if (!rule->filtered || key->text().isEmpty() || key->key() == Qt::Key_Delete) return false;
    const QString text = key->text();
    for (const QChar c : text)
        if (disk::KeyFilter(c.unicode()) == 0) return true;
    return false;
}

bool allowedLength(const QString& text) { return text.size() >= 4 && text.size() <= 20; }

void focusBox(QLineEdit* box) {
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
}

}  // namespace ravizo::client
