/*
 * Turns the command line into a Parsed result in two stages, both driven by the static kCommands
 * table, which also supplies every help text. The global parser reads the options before the
 * command word and treats everything from that word on as positional. A second parser, built for
 * the one command found, reads its --help and, for passwd only, --new-password-file. The command's
 * argument count is then checked against the table's bounds before the Invocation is filled.
 * Parsed carries exactly one of a command to run, a text for standard output, or a usage failure.
 */
#include "cli/credentials.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>

#include "common/password_rules.h"
#include "common/user_names.h"

namespace ravizo::cli {

namespace {

// A "|" or any character below 0x20 or DEL (0x7F) would break the fields of a request: "ab|c" and
// a text holding a tab both count.
bool hasFieldBreaker(const QString& text) {
    for (const QChar c : text) {
        if (c == u'|' || c.unicode() < 0x20 || c.unicode() == 0x7F) return true;
    }
    return false;
}

// What the login window lets a guest type in its name and password boxes: 4 to 20 letters
// and digits. A name typed here that the window cannot type could never log in there.
bool windowTypable(const QString& text) {
    for (const QChar c : text)
        if (!password_rules::typable(c.unicode())) return false;
    return password_rules::allowedLength(static_cast<std::size_t>(text.size()));
}

// Asks on the controlling terminal with echo off; nullopt without a terminal.
std::optional<QString> promptNoEcho(const QString& prompt) {
    // The terminal is opened directly, so the prompt works even when standard input and output are
    // redirected; without a controlling terminal open fails and readPassword reports a usage
    // failure.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) return std::nullopt;
    const QByteArray question = prompt.toLocal8Bit();
    (void)!::write(tty, question.constData(), static_cast<size_t>(question.size()));
    termios saved{};
    const bool canHide = ::tcgetattr(tty, &saved) == 0;
    if (canHide) {
        termios quiet = saved;
        // Clearing ECHO hides what is typed, while ECHONL still echoes the Enter so later output
        // starts on a new line; TCSAFLUSH also discards anything typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    QByteArray line;
    char c = 0;
    while (::read(tty, &c, 1) == 1 && c != '\n') line.append(c);
    // The saved settings are put back before close, so echo returns even when reading stopped at
    // end of file without a newline.
    if (canHide) ::tcsetattr(tty, TCSAFLUSH, &saved);
    ::close(tty);
    // A terminal that sends CR LF would otherwise leave a carriage return at the end of the
    // password.
    if (line.endsWith('\r')) line.chop(1);
    return QString::fromLocal8Bit(line);
}

}  // namespace

Secret readPassword(const QString& file, const char* envName, const QString& prompt,
                    int times) {
    if (!file.isEmpty()) {
        QFile source(file);
        if (!source.open(QIODevice::ReadOnly)) {
            return {{}, fail(Status::failed, QStringLiteral("cannot read the password file %1: %2")
                                                 .arg(file, source.errorString()))};
        }
        // Only the first line counts: line breaks of either style are stripped from its end, and
        // an empty first line gives an empty password.
        QByteArray line = source.readLine(4096);
        while (line.endsWith('\n') || line.endsWith('\r')) line.chop(1);
        return {QString::fromUtf8(line), {}};
    }
    // A set variable wins even when it is empty, so the prompt is reached only when neither a file
    // nor the variable is given.
    if (qEnvironmentVariableIsSet(envName)) return {qEnvironmentVariable(envName), {}};
    QString first;
    // With times 2, as for a new password, the second answer must equal the first; otherwise the
    // result is a usage failure with no text.
    for (int i = 0; i < times; ++i) {
        const std::optional<QString> typed =
            promptNoEcho(i == 0 ? prompt : QStringLiteral("Again: "));
        if (!typed) {
            return {{}, fail(Status::usage, QStringLiteral("no password: give --password-file, "
                                                           "set %1 or run on a terminal")
                                                .arg(QLatin1String(envName)))};
        }
        if (i == 0) {
            first = *typed;
        } else if (*typed != first) {
            return {{}, fail(Status::usage, QStringLiteral("the two passwords differ"))};
        }
    }
    return {first, {}};
}

Outcome checkUserName(const QString& name) {
    if (name.isEmpty() || hasFieldBreaker(name)) {
        return fail(Status::usage, QStringLiteral("a user name cannot be empty or hold \"|\" "
                                                  "or control characters"));
    }
    return Outcome::success();
}

Outcome checkPassword(const QString& password) {
    if (hasFieldBreaker(password)) {
        return fail(Status::usage,
                    QStringLiteral("a password cannot hold \"|\" or control characters"));
    }
    return Outcome::success();
}

Outcome checkNewUserName(const QString& name) {
    // The engine's rules first: a reserved name is a refusal whatever the window allows.
    const std::string why = user_names::newUserNameProblem(name.toStdString());
    if (!why.empty()) return fail(Status::registerRefused, QString::fromStdString(why));
    // Reached only after the engine's rules pass, so a reserved name that the window can type
    // fails with registerRefused, and a name the window cannot type fails with usage.
    if (!windowTypable(name)) {
        return fail(Status::usage,
                    QStringLiteral("a new user name is 4 to 20 letters and digits, as the "
                                   "login window takes them"));
    }
    return Outcome::success();
}

Outcome checkNewPassword(const QString& password) {
    const std::string why = password_rules::passwordProblem(password.toStdString());
    if (!why.empty()) return fail(Status::usage, QString::fromStdString(why));
    return Outcome::success();
}

}  // namespace ravizo::cli
