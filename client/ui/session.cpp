#include "client/ui/session.h"

#include <QCoreApplication>
#include <QSettings>
#include <QWidget>
#include <utility>

namespace ravizo::client {

namespace {

const QString kOrganisation = QStringLiteral("Quorrel");
const QString kGroup = QStringLiteral("UserInfo");

void writeRecordValue(const QString& key, const QString& value) {
    QSettings record(kOrganisation);
    record.beginGroup(kGroup);
    record.setValue(key, value);
}

std::function<void()>& endHandler() {
    static std::function<void()> handler;
    return handler;
}

}  // namespace

void writeLoginWindow(QWidget* window) {
    if (!window) return;
    writeRecordValue(QStringLiteral("sHwnd"), QString::number(window->winId()));
}

void writeLoginUser(const QString& user) { writeRecordValue(QStringLiteral("UserName"), user); }

void removeLoginRecord() {
    QSettings record(kOrganisation);
    record.clear();
    record.sync();
}

void endClient() {
    if (endHandler()) {
        endHandler()();
        return;
    }
    QCoreApplication::quit();
}

void setClientEndHandler(std::function<void()> handler) { endHandler() = std::move(handler); }

}  // namespace ravizo::client
