#include "client/app/loginrecord.h"

#include <QSettings>

#include "common/server_settings.h"

namespace ravizo::client {

namespace {

const QString kOrganisation = QStringLiteral("Quorrel");
const QString kGroup = QStringLiteral("UserInfo");
const QString kWindowKey = QStringLiteral("sHwnd");
const QString kUserKey = QStringLiteral("UserName");

void writeValue(const QString& key, const QString& value) {
    QSettings store(kOrganisation);
    store.beginGroup(kGroup);
    store.setValue(key, value);
    store.endGroup();
    store.sync();
}

}  // namespace

std::optional<LoginRecord> readLoginRecord() {
    QSettings store(kOrganisation);
    store.beginGroup(kGroup);
    if (store.childKeys().isEmpty()) return std::nullopt;
    // By name, not by position: the store lists keys in its own order, not in the order
    // they were written.
    return LoginRecord{store.value(kWindowKey).toString(), store.value(kUserKey).toString()};
}

void writeLoginWindow(WId handle) { writeValue(kWindowKey, QString::number(handle)); }

void writeLoginUser(const QString& user) { writeValue(kUserKey, user); }

void removeLoginRecord() {
    QSettings store(kOrganisation);
    store.clear();
    store.sync();
}

WId handleFromText(const QString& text) {
    const double value = ravizo::server_settings::leadingNumber(text.toStdString());
    // Beyond 2^53 a double no longer holds every whole number.
    if (!(value >= 1 && value <= 9007199254740992.0)) return 0;
    return static_cast<WId>(value);
}

}  // namespace ravizo::client
