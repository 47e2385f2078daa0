// Key handling of the name and password boxes: the key filter of disk_util (digits, ASCII
// letters and the control codes of copy, backspace, tab, Enter, paste and cut pass; every
// other typed character is dropped, input-method text too) and what Enter does in a box.
// Pasting with the paste key is not filtered. UI thread only.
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
    // Enter runs `onEnter` (and types nothing) when one is given.
    void watch(QLineEdit* box, bool filtered, std::function<void()> onEnter);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Rule {
        bool filtered = false;
        std::function<void()> onEnter;
    };
    QHash<QObject*, Rule> rules_;
};

// Whether a new user name or password has an allowed length: 4 to 20 characters.
bool allowedLength(const QString& text);

// Moves the focus to `box`, with its text selected as tabbing there would.
void focusBox(QLineEdit* box);

}  // namespace ravizo::client
