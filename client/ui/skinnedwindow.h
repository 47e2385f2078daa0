// SkinnedWindow: the frame every client window wears. A frameless top-level window with a
// title bar of our own (program icon, caption, minimise and close buttons); the window is
// dragged by its top kSkinTitleHeight pixels. The caption follows windowTitle(), so the
// language table relabels it like any window.
//
// The frame's one event is closeClicked(): the title bar's close button, and any close
// request from the window system, emit it instead of closing; each window decides what
// closing means (hide, unload, end the client). unload() closes for real.
//
// Sizes given to setFixedSize() are the whole window, title bar included; controls go into
// body(). UI thread only.
#pragma once

#include <QPoint>
#include <QWidget>
#include <utility>

#include "client/ui/messages.h"

class QLabel;
class QAbstractButton;

namespace ravizo::client {

class SkinnedWindow : public QWidget {
    Q_OBJECT

public:
    // `showMinimise` false leaves only the close button (the dialogs).
    explicit SkinnedWindow(QWidget* parent = nullptr, bool showMinimise = true);

    // The area below the title bar.
    QWidget* body() const { return body_; }
    // Closes and deletes the window later (WA_DeleteOnClose), without closeClicked().
    // Windows that must tidy up first override it and call this one last.
    virtual void unload();
    // Centres the window on `owner`, or on its screen when there is none.
    void centreOn(const QWidget* owner);
    // Where this window's message boxes go (empty: the dialog); the windows it opens
    // later get the same.
    virtual void setMessageHandler(MessageHandler handler) { messageHandler_ = std::move(handler); }
    const MessageHandler& messageHandler() const { return messageHandler_; }

signals:
    void closeClicked();

protected:
    MessageAnswer showMessage(const MessageRequest& request) const {
        return client::showMessage(request, messageHandler_);
    }
    // An information message with an OK button, owned by this window.
    void inform(const QString& title, const QString& text) const;

    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* titleBar_ = nullptr;
    QLabel* caption_ = nullptr;
    QAbstractButton* minimise_ = nullptr;
    QAbstractButton* close_ = nullptr;
    QWidget* body_ = nullptr;
    bool unloading_ = false;
    bool dragging_ = false;
    QPoint dragOffset_;
    MessageHandler messageHandler_;
};

}  // namespace ravizo::client
