// The command line of ravizo-cli: global options, then one command and its arguments.
//
//   ravizo-cli [--server ADDR] [--user NAME] [--password-file FILE] [--quiet] COMMAND ARG...
//
// Parsing only: nothing is read, asked or sent here. Stateless.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "cli/outcome.h"

namespace ravizo::cli {

// One command of the table: its word, what it takes and what it says about itself.
struct CommandInfo {
    const char* name;
    const char* synopsis;  // the arguments, as the help writes them
    const char* summary;   // one line for the program's help
    const char* help;      // the paragraph of the command's own help
    int minArguments;
    int maxArguments;      // -1: any number
    bool needsLogin;
};

// Every command, in the order the help lists them; nullptr when `name` is none of them.
const CommandInfo* findCommand(const QString& name);

struct Invocation {
    const CommandInfo* command = nullptr;
    QStringList arguments;
    QString server;           // --server, or "" for Server.ini beside the program
    QString user;             // --user, or RAVIZO_USER
    QString passwordFile;     // --password-file
    QString newPasswordFile;  // passwd --new-password-file
    bool quiet = false;
};

// What the command line asks for: a command to run, a text for standard output (--help,
// --version, "help COMMAND"), or a usage failure with its message.
struct Parsed {
    std::optional<Invocation> invocation;
    QString output;
    Outcome failure;
};

// `arguments` as QCoreApplication::arguments() gives them (the program first); `userFromEnv`
// is the value of RAVIZO_USER.
Parsed parseCommandLine(const QStringList& arguments, const QString& userFromEnv);

// The program's help and one command's help.
QString programHelp();
QString commandHelp(const CommandInfo& command);

}  // namespace ravizo::cli
