#include "client/ui/messages.h"

#include <QMessageBox>
#include <utility>

#include "client/net/clientstate.h"
#include "client/ui/skin.h"

namespace ravizo::client {

namespace {

MessageHandler& currentHandler() {
    static MessageHandler current;
    return current;
}

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

MessageAnswer showMessage(const MessageRequest& request) {
    if (currentHandler()) return currentHandler()(request);
    const bool yesNo = request.buttons == MessageButtons::YesNo;
    auto* box = new QMessageBox(boxIcon(request.icon), request.title, request.text,
                                yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                                request.owner);
    // Messages carry file, folder and user names; markup in them must stay text.
    box->setTextFormat(Qt::PlainText);
    box->setFont(skin::windowFont());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // exec() copes with the owner, and so the box, being unloaded by an event handled
    // while the box is open: the answer is then a rejection.
    const int answer = box->exec();
    if (!yesNo) return MessageAnswer::Ok;
    return answer == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
}

void inform(QWidget* owner, const QString& text) {
    showMessage({owner, clientState().messageTitle, text, MessageIcon::Information,
                 MessageButtons::Ok});
}

void setMessageHandler(MessageHandler handler) { currentHandler() = std::move(handler); }

}  // namespace ravizo::client
