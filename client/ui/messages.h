// Every message box of the client goes through showMessage(), so there is one place that
// decides how a message looks and one place a test can catch it: setMessageHandler()
// replaces the dialog by a function that gets the request and gives the answer. UI thread
// only.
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

// Shows the message and waits for the answer (window events keep flowing meanwhile).
// Closing a Yes/No box without choosing counts as No.
MessageAnswer showMessage(const MessageRequest& request);

// An information message with an OK button.
void inform(QWidget* owner, const QString& title, const QString& text);

// Replaces the dialog; an empty function brings the dialog back.
using MessageHandler = std::function<MessageAnswer(const MessageRequest&)>;
void setMessageHandler(MessageHandler handler);

}  // namespace ravizo::client
