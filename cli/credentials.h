// Where the user name and the passwords of ravizo-cli come from and what they may hold.
// A password is taken from a file (its first line), an environment variable, or a prompt
// on the controlling terminal without echo; it is never printed. UI thread only.
#pragma once

#include <QString>

#include "cli/outcome.h"

namespace ravizo::cli {

struct Secret {
    QString text;
    Outcome failure;  // not ok: no password could be had
};

// The password: the first line of `file` when given, else the value of `envName` when set,
// else a prompt (`prompt`, asked `times` times and compared) on the terminal.
Secret readPassword(const QString& file, const char* envName, const QString& prompt,
                    int times = 1);

// The user name as every request carries it (upper case), or a usage failure: a name the
// requests cannot carry ("|", control characters) or that is empty.
Outcome checkUserName(const QString& name);

// A password the requests can carry (no "|", no control characters).
Outcome checkPassword(const QString& password);

// A name for a new account: one the engine registers (common/user_names.h; refused with
// Status::registerRefused and the engine's reason) and the login window can type, 4 to 20
// letters and digits. A new password: the login window's rules (common/password_rules.h),
// refused with the reason.
Outcome checkNewUserName(const QString& name);
Outcome checkNewPassword(const QString& password);

}  // namespace ravizo::cli
