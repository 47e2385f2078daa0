#include "client/ui/createfolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/net/commandchannel.h"
#include "client/ui/controls.h"
#include "client/ui/fieldkeys.h"

namespace ravizo::client {

namespace {

// Outer spaces only, as typed; other characters are the engine's to judge.
QString withoutOuterSpaces(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == QLatin1Char(' ')) ++first;
    while (last > first && text[last - 1] == QLatin1Char(' ')) --last;
    return text.mid(first, last - first);
}

}  // namespace

MavrelCreateFolder::MavrelCreateFolder(MainChannel& channel, QWidget* owner)
    : BrowserDialog(owner), channel_(channel) {
    setObjectName(QStringLiteral("MavrelCreateFolder"));
    setWindowTitle(QStringLiteral("创建目录"));
    setFixedSize(kWidth, kHeight);

    label1_ = makeLabel("Label1", QStringLiteral("目录名称:"), body());
    text1_ = makeTextBox("Text1", TextBoxKind::Plain, body());
    command1_ = makeButton("Command1", QStringLiteral("创建"), body());

    connect(command1_, &QPushButton::clicked, this, &MavrelCreateFolder::create);
    auto* keys = new FieldKeys(this);
    keys->watch(text1_, false, [this] { create(); }, QStringLiteral("*"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(command1_);
    auto* layout = new QVBoxLayout(body());
    layout->setContentsMargins(18, 14, 18, 14);
    layout->setSpacing(6);
    layout->addWidget(label1_);
    layout->addWidget(text1_);
    layout->addStretch(1);
    layout->addLayout(buttons);
    text1_->setFocus();
}

void MavrelCreateFolder::create() {
    const QString name = withoutOuterSpaces(text1_->text());
    if (!name.isEmpty()) {
        const GuestFolder& guest = channel_.guest();
        channel_.send(QStringLiteral("createfolder|") + guest.user + QLatin1Char('|') +
                      guest.path + QLatin1Char('|') + name);
    }
    unload();
}

}  // namespace ravizo::client
