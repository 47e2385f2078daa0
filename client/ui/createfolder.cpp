/*
 * A dialog that asks for a folder name, strips its outer spaces and checks it with
 * folderNameProblem. If the name passes, it sends "createfolder|user|path|name" for the guest's
 * user and path through the main channel. The text box runs create() through FieldKeys, the same
 * as the button does. After a send, the dialog unloads and only then emits requestSent.
 */
#include "client/ui/createfolder.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "client/language/mlanguage.h"
#include "client/net/commandchannel.h"
#include "client/ui/controls.h"
#include "client/ui/fieldkeys.h"

namespace ravizo::client {

namespace {

// Outer spaces only, as typed; other characters are the engine's to judge.
QString withoutOuterSpaces(const QString& text) {
    // Only the space character is trimmed: "  new a  " gives "new a", while tabs and other
    // whitespace are kept.
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first] == QLatin1Char(' ')) ++first;
    while (last > first && text[last - 1] == QLatin1Char(' ')) --last;
    return text.mid(first, last - first);
}

}  // namespace

MavrelCreateFolder::MavrelCreateFolder(const mLanguage& language, MainChannel& channel,
                                       QWidget* owner)
    : BrowserDialog(owner), language_(language), channel_(channel) {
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
    // An empty name closes the dialog without sending anything.
    if (name.isEmpty()) {
        unload();
        return;
    }
    // A message lets events run, and one of them may unload the dialog.
    const QPointer<MavrelCreateFolder> self(this);
    const QString title = channel_.settings().messageTitle;
    if (const FolderNameProblem problem = folderNameProblem(name);
        problem != FolderNameProblem::none) {
        inform(title, problem == FolderNameProblem::tooLong
                          ? languageText(language_, "MavrelCreateFolder", "TxT1",
                                         "目录名称太长！名称最多255个字节，即255个字母或数字，"
                                         "或85个汉字。")
                          : languageText(language_, "MavrelCreateFolder", "TxT2",
                                         "不允许使用这个目录名称！名称不能是“.”或“..”，"
                                         "不能只由点组成，也不能含有 \\ / : * ? \" < > | "
                                         "或控制字符。"));
        // The text box regains focus only if the dialog survived the message.
        if (self) focusBox(text1_);
        return;
    }
    const GuestFolder guest = channel_.guest();
    const bool sent = channel_
                          .send(QStringLiteral("createfolder|") + guest.user + QLatin1Char('|') +
                                guest.path + QLatin1Char('|') + name)
                          .ok();
    // When the send fails, the user is told, and the dialog still unloads, but requestSent is not
    // emitted.
    if (!sent)
        inform(title, languageText(language_, "Login", "TxT1",
                                   "服务器没有响应，请检查网络后再试！"));
    if (!self) return;
    // The dialog unloads before the signal, so listeners of requestSent see it already closed.
    unload();
    if (sent) emit requestSent(name);
}

}  // namespace ravizo::client
