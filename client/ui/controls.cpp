#include "client/ui/controls.h"

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace ravizo::client {

namespace {

constexpr int kTextBoxHeight = 24;
constexpr int kButtonHeight = 26;
constexpr int kButtonMinimumWidth = 84;

}  // namespace

QLabel* makeLabel(const char* name, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    // Labels also show what the engine sends (the disk information, the usage); markup in
    // it must stay text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

QLineEdit* makeTextBox(const char* name, TextBoxKind kind, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(QLatin1String(name));
    box->setFixedHeight(kTextBoxHeight);
    if (kind == TextBoxKind::Password) box->setEchoMode(QLineEdit::Password);
    // What may be typed into names and passwords is plain ASCII; an input method has
    // nothing to add there.
    if (kind != TextBoxKind::Plain) box->setAttribute(Qt::WA_InputMethodEnabled, false);
    return box;
}

QPushButton* makeButton(const char* name, const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedHeight(kButtonHeight);
    button->setMinimumWidth(kButtonMinimumWidth);
    button->setAutoDefault(false);
    return button;
}

QGroupBox* makeGroup(const char* name, const QString& title, QWidget* parent) {
    auto* group = new QGroupBox(title, parent);
    group->setObjectName(QLatin1String(name));
    return group;
}

QString plainToolTip(const QString& text) {
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

}  // namespace ravizo::client
