// Makers of the named controls the windows are built from. Every control carries the name
// the language table relabels it by (section = window name, key = control name).
// UI thread only.
#pragma once

#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace ravizo::client {

enum class TextBoxKind {
    Plain,     // any text
    Name,      // a new user name: ASCII letters and digits only, no input method
    Password,  // shows "*"; no input method
};

// Plain text: never read as markup.
QLabel* makeLabel(const char* name, const QString& text, QWidget* parent);
QLineEdit* makeTextBox(const char* name, TextBoxKind kind, QWidget* parent);
QPushButton* makeButton(const char* name, const QString& text, QWidget* parent);
QGroupBox* makeGroup(const char* name, const QString& title, QWidget* parent);

// A tool tip that shows `text` as it is: Qt guesses whether a tip is markup and offers no
// plain form, so the text goes in escaped, inside markup of our own.
QString plainToolTip(const QString& text);

}  // namespace ravizo::client
