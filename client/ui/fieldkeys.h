// Key handling of the boxes whose text goes into a request: the key filter of disk_util
// (digits, ASCII letters and the control codes of copy, backspace, tab, Enter, paste and cut
// pass; every other typed character is dropped, input-method text too), what Enter does in
// a box, and characters that never enter a box however they come (typed, pasted, dropped):
// "|" separates a request's fields in every box, "*" a list's names in folder names. The
// filter filters characters only: shortcuts with Ctrl (select all, copy, paste, cut, undo)
// always work. UI thread only.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

class QLineEdit;

namespace ravizo::client {

class FieldKeys : public QObject {
    Q_OBJECT

public:
    explicit FieldKeys(QObject* parent = nullptr) : QObject(parent) {}

    // Watches `box`: with `filtered` its typed characters go through the key filter;
    // Enter runs `onEnter` (and types nothing) when one is given. "|" and every character
    // of `alsoBarred` are taken out of whatever text reaches the box.
    void watch(QLineEdit* box, bool filtered, std::function<void()> onEnter,
               const QString& alsoBarred = {});

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Rule {
        bool filtered = false;
        std::function<void()> onEnter;
    };
    QHash<QObject*, Rule> rules_;
};

// Whether a new user name or password has an allowed length: 4 to 20 characters, the
// passwords' rule (common/password_rules.h).
bool allowedLength(const QString& text);

// Why a folder name (taken without its outer spaces, not empty) cannot be created.
enum class FolderNameProblem { none, tooLong, notAllowed };

// The one rule for new folder names: not "." or "..", not dots (and spaces) alone, none of
// \ / : * ? " < > | or control characters (what a guest's PC cannot hold, a superset of what
// the engine refuses), and at most 255 bytes in UTF-8, the most a server's name may have.
FolderNameProblem folderNameProblem(const QString& name);

// Moves the focus to `box`, with its text selected as tabbing there would.
void focusBox(QLineEdit* box);

}  // namespace ravizo::client
