// Every message box of the client goes through showMessage(), so there is one place that
// decides how a message looks. The object that shows messages (a window, the browser's
// WindowEvents) holds a MessageHandler a test can put in to get the request and give the
// answer instead of the dialog. UI thread only.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace ravizo::client {

enum class MessageIcon { None, Information, Question };
enum class MessageButtons { Ok, YesNo };
enum class MessageAnswer { Ok, Yes, No };

struct MessageRequest {
    QWidget* owner = nullptr;
    QString title;
    QString text;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
};

// What shows a message instead of the dialog; empty: the dialog.
using MessageHandler = std::function<MessageAnswer(const MessageRequest&)>;

// Shows the message through `handler`, or as a dialog when it is empty, and waits for the
// answer (window events keep flowing meanwhile). Closing a Yes/No box without choosing
// counts as No.
MessageAnswer showMessage(const MessageRequest& request, const MessageHandler& handler = {});

}  // namespace ravizo::client
