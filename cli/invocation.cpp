/*
 * Turns the command line into a Parsed result in two stages, both driven by the static kCommands
 * table, which also supplies every help text. The global parser reads the options before the
 * command word and treats everything from that word on as positional. A second parser, built for
 * the one command found, reads its --help and, for passwd only, --new-password-file. The command's
 * argument count is then checked against the table's bounds before the Invocation is filled.
 * Parsed carries exactly one of a command to run, a text for standard output, or a usage failure.
 */
#include "cli/invocation.h"

#include <QCommandLineParser>
#include <array>

namespace ravizo::cli {

namespace {

// The order here is the order of the program's help. findCommand returns pointers into this static
// array, so Invocation::command stays valid for the whole run. The two numbers are the least and
// the most arguments; -1 as the most means no upper bound, so rm takes 1 or more and put at least
// 2.
constexpr std::array kCommands = {
    CommandInfo{"register", "", "create the account named by --user",
                "Creates the account named by --user with the password (4 to 20 letters and\n"
                "digits each, as the login window allows). Names the server keeps for itself\n"
                "(SYSTEM, USERLOGINTIME, USERLOGINIP, ...) or that begin with \".\" are refused.\n"
                "It does not log in.",
                0, 0, false},
    CommandInfo{"passwd", "[--new-password-file FILE]", "change the password",
                "Changes the password of --user. The new password (4 to 20 letters and digits)\n"
                "comes from --new-password-file, the environment variable RAVIZO_NEW_PASSWORD,\n"
                "or a prompt without echo, asked twice.",
                0, 0, true},
    CommandInfo{"ls", "[PATH]", "list a remote folder",
                "Lists the remote folder PATH (default \"/\"): folders first, each with a\n"
                "trailing \"/\", then files, one name a line.",
                0, 1, true},
    CommandInfo{"mkdir", "PATH", "create a remote folder",
                "Creates the remote folder PATH and any missing folder above it. A folder that\n"
                "exists already is left as it is; one the server does not list afterwards\n"
                "ends the command with status 1.",
                1, 1, true},
    CommandInfo{"rm", "PATH...", "delete remote files and folders",
                "Deletes each remote PATH; a folder goes with everything in it. Nothing is\n"
                "deleted when one of them does not exist.",
                1, -1, true},
    CommandInfo{"put", "LOCAL... REMOTE_DIR", "upload files and folders",
                "Uploads each LOCAL file, and each LOCAL folder with everything in it, into the\n"
                "remote folder REMOTE_DIR: a folder arrives as REMOTE_DIR/its name. Nothing is\n"
                "sent when the files do not fit into the free space, or when a local name holds\n"
                "a character the protocol cannot carry (\\ * | : or a control character) or is\n"
                "not valid in the system's encoding. Afterwards the remote folders are listed:\n"
                "files sent that the server did not keep (it drops what would pass the quota)\n"
                "are written to standard output, and the status is 12.",
                2, -1, true},
    CommandInfo{"get", "REMOTE... LOCAL_DIR", "download files and folders",
                "Downloads each REMOTE file or folder into the local folder LOCAL_DIR, created\n"
                "when missing: a folder arrives whole as LOCAL_DIR/its name. Each file is\n"
                "written beside its place and renamed into it when complete, so a transfer\n"
                "that is cut off leaves no half-written file. A file gone from the server by\n"
                "the time it is sent is not written; the others still come, its remote path\n"
                "goes to standard output, and the status is 11.",
                2, -1, true},
    CommandInfo{"usage", "", "show the used and the free space",
                "Shows the quota, the used and the free space of --user in megabytes.", 0, 0,
                true},
    CommandInfo{"save-backup", "GAME_ID ARCHIVE.zip", "store a game-save archive",
                "Stores the ZIP file ARCHIVE.zip on the server as the save archive of game\n"
                "GAME_ID, replacing the one stored before. No game database is needed.",
                2, 2, true},
    CommandInfo{"save-restore", "GAME_ID ARCHIVE.zip", "fetch a game-save archive",
                "Fetches the save archive of game GAME_ID from the server into the file\n"
                "ARCHIVE.zip, which is replaced only when the archive arrived whole.",
                2, 2, true},
    CommandInfo{"info", "", "show the server's quota and cleanup days",
                "Shows the disk size every guest gets and after how many days without a login\n"
                "an account is removed (0: never). Needs no user and no password.",
                0, 0, false},
};

// The %1 is filled by programHelp with one line per command; the text holds no other placeholder.
constexpr const char* kProgramHelp =
    "Usage: ravizo-cli [OPTIONS] COMMAND [ARGUMENTS]\n"
    "\n"
    "The RavIzo network disk from a terminal: the guest's folders, transfers and game-save\n"
    "archives, over the same protocol as the client's windows.\n"
    "\n"
    "Options:\n"
    "  -s, --server ADDR         the engine's address (default: IP of section SYSTEM in\n"
    "                            Server.ini beside the program)\n"
    "  -u, --user NAME           the guest's user name (default: RAVIZO_USER)\n"
    "  -p, --password-file FILE  read the password from the first line of FILE (default:\n"
    "                            RAVIZO_PASSWORD, else a prompt without echo)\n"
    "  -q, --quiet               no progress line\n"
    "  -h, --help                this help; COMMAND --help for one command\n"
    "  -V, --version             the program's version\n"
    "\n"
    "Commands:\n"
    "%1"
    "\n"
    "Remote paths are written with \"/\" and start at the top of the guest's disk: \"/\" is\n"
    "the top, \"/a/b\" the folder or file b inside a. The engine connects back to this\n"
    "computer's TCP port 11437 for every transfer, so only one client of this computer can\n"
    "transfer at a time.\n"
    "\n"
    "Exit status: 0 success, 1 a local file problem or a folder or deletion the server did\n"
    "not carry out, 2 wrong usage, 3 wrong user name or password, 4 the engine does not\n"
    "answer, 5 quota exceeded, 6 a local name the protocol cannot carry, 7 the engine never\n"
    "connected back, 8 transfer cut off, 9 TCP port 11437 taken by another client,\n"
    "10 registration refused, 11 no such remote item, 12 files uploaded that the server did\n"
    "not keep (listed on standard output).\n";

QString commandLine(const CommandInfo& command) {
    QString line = QStringLiteral("ravizo-cli [OPTIONS] ") + QString::fromLatin1(command.name);
    // An empty synopsis, as for usage or info, adds nothing, so no trailing blank follows the
    // name.
    if (*command.synopsis) line += u' ' + QString::fromLatin1(command.synopsis);
    return line;
}

// Neither invocation nor output is set, so main takes the failure's status 2 and prints its
// message.
Parsed usageFailure(const QString& message) {
    Parsed parsed;
    parsed.failure = fail(Status::usage, message);
    return parsed;
}

}  // namespace

const CommandInfo* findCommand(const QString& name) {
    for (const CommandInfo& command : kCommands) {
        if (name == QLatin1String(command.name)) return &command;
    }
    return nullptr;
}

QString programHelp() {
    QString list;
    for (const CommandInfo& command : kCommands) {
        QString left = QString::fromLatin1(command.name);
        if (*command.synopsis) left += u' ' + QString::fromLatin1(command.synopsis);
        // A width of -38 left-aligns the name and synopsis in 38 columns. "ls [PATH]" is 9
        // characters and gets 29 blanks before "list a remote folder", so the summaries line up.
        list += QStringLiteral("  %1 %2\n").arg(left, -38).arg(QString::fromLatin1(command.summary));
    }
    return QString::fromLatin1(kProgramHelp).arg(list);
}

QString commandHelp(const CommandInfo& command) {
    return QStringLiteral("Usage: %1\n\n%2\n\nSee ravizo-cli --help for the options and exit "
                          "statuses.\n")
        .arg(commandLine(command), QString::fromLatin1(command.help));
}

Parsed parseCommandLine(const QStringList& arguments, const QString& userFromEnv) {
    QCommandLineParser global;
    // Everything after the first positional word stays positional, so "ls --help" does not reach
    // the global --help; it goes to the command's own parser.
    global.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption server(QStringList{"s", "server"}, QString(), "ADDR");
    const QCommandLineOption user(QStringList{"u", "user"}, QString(), "NAME");
    const QCommandLineOption passwordFile(QStringList{"p", "password-file"}, QString(), "FILE");
    const QCommandLineOption quiet(QStringList{"q", "quiet"});
    const QCommandLineOption help(QStringList{"h", "help"});
    const QCommandLineOption version(QStringList{"V", "version"});
    global.addOptions({server, user, passwordFile, quiet, help, version});
    if (!global.parse(arguments)) return usageFailure(global.errorText());
    // --help is checked before --version, so with both given only the program's help is printed.
    // Either one produces output, and no command runs.
    if (global.isSet(help)) return {std::nullopt, programHelp(), {}};
    if (global.isSet(version)) {
        return {std::nullopt, QStringLiteral("ravizo-cli %1\n").arg(RAVIZO_VERSION), {}};
    }

    QStringList rest = global.positionalArguments();
    if (rest.isEmpty()) return usageFailure(QStringLiteral("no command; see ravizo-cli --help"));
    const QString word = rest.takeFirst();
    // "help" is not in the table: "help" alone prints the program's help, and "help ls" prints the
    // help of ls.
    if (word == u"help") {
        if (rest.isEmpty()) return {std::nullopt, programHelp(), {}};
        const CommandInfo* asked = findCommand(rest.first());
        if (!asked) return usageFailure(QStringLiteral("no command \"%1\"").arg(rest.first()));
        return {std::nullopt, commandHelp(*asked), {}};
    }
    const CommandInfo* command = findCommand(word);
    if (!command) {
        return usageFailure(QStringLiteral("no command \"%1\"; see ravizo-cli --help").arg(word));
    }

    QCommandLineParser own;
    const QCommandLineOption ownHelp(QStringList{"h", "help"});
    const QCommandLineOption newPasswordFile("new-password-file", QString(), "FILE");
    own.addOption(ownHelp);
    if (QLatin1String(command->name) == QLatin1String("passwd")) own.addOption(newPasswordFile);
    // QCommandLineParser::parse treats the first element as the program name, so the program is
    // put back in front of the command's own arguments.
    if (!own.parse(QStringList{arguments.first()} + rest)) {
        return usageFailure(QStringLiteral("%1: %2").arg(word, own.errorText()));
    }
    // Like the global help, this returns a text and runs nothing, even when the arguments are
    // incomplete.
    if (own.isSet(ownHelp)) return {std::nullopt, commandHelp(*command), {}};

    Invocation invocation;
    invocation.command = command;
    invocation.arguments = own.positionalArguments();
    const auto count = invocation.arguments.size();
    // Example: "put a.txt" has 1 argument, below put's minimum of 2, so the result is the usage
    // line "usage: ravizo-cli [OPTIONS] put LOCAL... REMOTE_DIR".
    if (count < command->minArguments ||
        (command->maxArguments >= 0 && count > command->maxArguments)) {
        return usageFailure(QStringLiteral("usage: %1").arg(commandLine(*command)));
    }
    invocation.server = global.value(server);
    // A --user given on the command line wins over RAVIZO_USER, even when it is empty.
    invocation.user = global.isSet(user) ? global.value(user) : userFromEnv;
    invocation.passwordFile = global.value(passwordFile);
    // optionNames lists only the options found on the command line, and only the passwd parser
    // knows this one, so value is read only when it was actually given.
    if (own.optionNames().contains(QStringLiteral("new-password-file"))) {
        invocation.newPasswordFile = own.value(newPasswordFile);
    }
    invocation.quiet = global.isSet(quiet);
    // The choice rests on the command's name: every command except info, register included, needs
    // a user name here.
    const bool needsUser = QLatin1String(command->name) != QLatin1String("info");
    if (needsUser && invocation.user.isEmpty()) {
        return usageFailure(QStringLiteral("no user name; give --user or set RAVIZO_USER"));
    }
    return {invocation, {}, {}};
}

}  // namespace ravizo::cli
