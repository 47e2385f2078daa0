// The login record: what a second client process needs to find the running client. It
// lives in the per-user settings store (organisation "Quorrel", group "UserInfo") and
// exists while an interactive client runs: "sHwnd" is the handle of the client's current
// window as decimal text (see windowcontrol.h), "UserName" the logged-in user once there
// is one. Every call reads or writes the store directly, so other processes see a change
// as soon as the call returns. UI thread of any client process.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

namespace ravizo::client {

struct LoginRecord {
    QString windowHandle;  // "sHwnd"
    QString userName;      // "UserName"; empty before a login
};

// The record, or nullopt when the group holds no value at all.
std::optional<LoginRecord> readLoginRecord();

// Stores `handle` as "sHwnd".
void writeLoginWindow(WId handle);

// Stores `user` as "UserName".
void writeLoginUser(const QString& user);

// Removes everything the client keeps under "Quorrel". Not an error if nothing is there.
void removeLoginRecord();

// The numeric value at the start of a stored handle text; 0 (no window) when the text
// does not start with a whole number in range.
WId handleFromText(const QString& text);

}  // namespace ravizo::client
