/*
 * Gives the request boxes their input rules and holds the small checks the forms run before
 * sending. watch() stores a Rule per box in rules_, gives the box a validator that strips barred
 * characters from any text, and installs this object as the box's event filter, so eventFilter()
 * finds the box's Rule on every event. The destroyed connection drops the Rule when its box goes,
 * so rules_ holds no box that no longer exists. allowedLength() and folderNameProblem() are
 * stateless checks.
 */
#include "client/ui/fieldkeys.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>
#include <utility>

#include "client/util/fields.h"
#include "common/password_rules.h"
#include "common/paths.h"

namespace ravizo::client {

namespace {

// Takes barred characters out of any text the box is given, pasted text included.
class BarredCharacters : public QValidator {
public:
    BarredCharacters(QString barred, QObject* parent)
        : QValidator(parent), barred_(std::move(barred)) {}

    // Walks from the end so that a removal never shifts a character still to be visited, and moves
    // the cursor back once for each removal before it: "a|b" with the cursor at 3 becomes "ab"
    // with the cursor at 2. Returning Acceptable means the text is cleaned, never refused.
    State validate(QString& input, int& position) const override {
        for (qsizetype i = input.size() - 1; i >= 0; --i) {
            if (!barred_.contains(input[i])) continue;
            input.remove(i, 1);
            if (i < position) --position;
        }
        return Acceptable;
    }

private:
    const QString barred_;
};

}  // namespace

void FieldKeys::watch(QLineEdit* box, bool filtered, std::function<void()> onEnter,
                      const QString& alsoBarred) {
    rules_.insert(box, Rule{filtered, std::move(onEnter)});
    // The validator is parented to the box and goes with it; "|" is barred in every watched box,
    // on top of alsoBarred.
    box->setValidator(new BarredCharacters(QStringLiteral("|") + alsoBarred, box));
    box->installEventFilter(this);
    connect(box, &QObject::destroyed, this, [this](QObject* gone) { rules_.remove(gone); });
}

bool FieldKeys::eventFilter(QObject* watched, QEvent* event) {
    const auto rule = rules_.constFind(watched);
    if (rule == rules_.constEnd()) return false;
    // Returning true consumes the event, so a filtered box takes no input-method text at all; an
    // unfiltered one lets it through.
    if (event->type() == QEvent::InputMethod) return rule->filtered;
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && rule->onEnter) {
        // The callback is copied out first: if it destroys the box, the destroyed handler removes
        // the Rule and `rule` would point at nothing.
        const std::function<void()> onEnter = rule->onEnter;  // may unload the box
        onEnter();
        return true;
    }
    // Keys that type nothing (arrows, Home, Delete, which X11 reports as DEL) are not
    // characters and always pass, and so do the editing shortcuts.
    if (!rule->filtered || key->text().isEmpty() || key->key() == Qt::Key_Delete) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    const QString text = key->text();
    // One character that the key filter maps to 0 drops the whole key press.
    for (const QChar c : text)
        if (keyFilter(c.unicode()) == 0) return true;
    return false;
}

bool allowedLength(const QString& text) {
    return password_rules::allowedLength(static_cast<std::size_t>(text.size()));
}

FolderNameProblem folderNameProblem(const QString& name) {
    static const QString kBarred = QStringLiteral("\\/:*?\"<>|");
    bool dotsOnly = true;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || kBarred.contains(c))
            return FolderNameProblem::notAllowed;
        dotsOnly = dotsOnly && (c == u'.' || c == u' ');
    }
    // Broken UTF-16 would reach the server as "?".
    if (name.isEmpty() || dotsOnly || !name.isValidUtf16()) return FolderNameProblem::notAllowed;
    // The limit is in UTF-8 bytes, not characters: 100 CJK characters take 300 bytes.
    if (static_cast<std::size_t>(name.toUtf8().size()) > kMaxNameBytes)
        return FolderNameProblem::tooLong;
    return FolderNameProblem::none;
}

void focusBox(QLineEdit* box) {
    box->setFocus(Qt::TabFocusReason);
    box->selectAll();
}

}  // namespace ravizo::client
