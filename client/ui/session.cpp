#include "client/ui/session.h"

#include "client/app/loginrecord.h"

#include <QCoreApplication>
#include <QWidget>
#include <utility>

namespace ravizo::client {

namespace {

std::function<void()>& endHandler() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace

void writeLoginWindow(QWidget* window) {
    if (window) disk::WriteLoginWindow(window->winId());
}

void writeLoginUser(const QString& user) { disk::WriteLoginUser(user); }

void removeLoginRecord() { disk::RemoveLoginRecord(); }

void endClient() {
    if (endHandler()) {
        endHandler()();
        return;
    }
    QCoreApplication::quit();
}

void setClientEndHandler(std::function<void()> handler) { endHandler() = std::move(handler); }

}  // namespace ravizo::client
