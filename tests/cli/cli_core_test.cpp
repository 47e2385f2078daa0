/*
 * Checks the command-line program's parts that need no server: parsing remote paths, parsing the
 * command line into an Invocation or a help text or a failure, reading and checking names and
 * passwords, and formatting and drawing the progress line. Remote paths are written by the user
 * with slashes but carried in the protocol's form, with backslashes and a trailing separator on
 * each folder.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

#include "cli/credentials.h"
#include "cli/invocation.h"
#include "cli/progress_line.h"
#include "cli/remote_path.h"

namespace ravizo::cli {
namespace {

// Empty, repeated and "." segments drop out, and the root is its own parent and has an empty name.
TEST(RemotePath, WrittenWithSlashesCarriedWithBackslashes) {
    struct Case {
        const char* text;
        const char* folder;
        const char* parent;
        const char* name;
        const char* display;
    };
    // For example, "//a//b/" loses its empty segments, so it carries "\a\b\" as a folder, "\a\" as
    // its parent and "b" as its name, and it displays as "/a/b".
    const Case cases[] = {
        {"/", "\\", "\\", "", "/"},
        {"", "\\", "\\", "", "/"},
        {"a", "\\a\\", "\\", "a", "/a"},
        {"/a/b", "\\a\\b\\", "\\a\\", "b", "/a/b"},
        {"//a//b/", "\\a\\b\\", "\\a\\", "b", "/a/b"},
        {"/a/./b", "\\a\\b\\", "\\a\\", "b", "/a/b"},
        {"/照片/2009", "\\照片\\2009\\", "\\照片\\", "2009", "/照片/2009"},
    };
    for (const Case& c : cases) {
        const std::optional<RemotePath> path = parseRemotePath(QString::fromUtf8(c.text));
        ASSERT_TRUE(path) << c.text;
        EXPECT_EQ(path->folder(), QString::fromUtf8(c.folder)) << c.text;
        EXPECT_EQ(path->parentFolder(), QString::fromUtf8(c.parent)) << c.text;
        EXPECT_EQ(path->name(), QString::fromUtf8(c.name)) << c.text;
        EXPECT_EQ(path->display(), QString::fromUtf8(c.display)) << c.text;
    }
}

TEST(RemotePath, RefusesWhatTheProtocolCannotCarry) {
    const QString refused[] = {
        "/a/../b", "..", "/a*b", "/a|b", "/a\\b", "/c:", QString("/a") + QChar(0x01),
        "/" + QString(256, u'x'),
    };
    for (const QString& text : refused) EXPECT_FALSE(parseRemotePath(text)) << text.toStdString();
    EXPECT_TRUE(parseRemotePath("/" + QString(255, u'x')));
    // 255 bytes is the limit, not 255 characters: 86 three-byte characters are 258 bytes.
    EXPECT_FALSE(parseRemotePath("/" + QString(86, QChar(0x7167))));
}

// parseCommandLine takes the whole word list with the program name first, so every case gets it
// here. userFromEnv is the user taken when no -u is given.
Parsed parse(QStringList words, const QString& userFromEnv = {}) {
    words.prepend("ravizo-cli");
    return parseCommandLine(words, userFromEnv);
}

TEST(CommandLine, GlobalOptionsThenCommandAndArguments) {
    // The global options come before the command. Every word after the command is an argument, so
    // "b dir" stays one.
    const Parsed parsed = parse({"--server", "10.0.0.5", "-u", "guest", "-p", "/tmp/pw", "-q",
                                 "put", "a", "b dir", "/x"});
    ASSERT_TRUE(parsed.invocation) << parsed.failure.message.toStdString();
    const Invocation& run = *parsed.invocation;
    EXPECT_STREQ(run.command->name, "put");
    EXPECT_EQ(run.arguments, (QStringList{"a", "b dir", "/x"}));
    EXPECT_EQ(run.server, "10.0.0.5");
    EXPECT_EQ(run.user, "guest");
    EXPECT_EQ(run.passwordFile, "/tmp/pw");
    EXPECT_TRUE(run.quiet);
}

TEST(CommandLine, HelpForTheProgramAndEachCommand) {
    // These are three spellings of the program's help, each giving the full text and no
    // invocation.
    for (const QStringList& words : {QStringList{"--help"}, QStringList{"help"}, QStringList{"-h", "ls"}}) {
        const Parsed parsed = parse(words);
        EXPECT_FALSE(parsed.invocation);
        EXPECT_TRUE(parsed.output.contains("Commands:")) << words.join(' ').toStdString();
        EXPECT_TRUE(parsed.output.contains("save-restore GAME_ID ARCHIVE.zip"));
        EXPECT_TRUE(parsed.output.contains("Exit status"));
    }
    for (const char* name : {"register", "passwd", "ls", "mkdir", "rm", "put", "get", "usage",
                             "save-backup", "save-restore", "info"}) {
        for (const QStringList& words :
             {QStringList{name, "--help"}, QStringList{"help", name}}) {
            const Parsed parsed = parse(words);
            EXPECT_FALSE(parsed.invocation) << name;
            EXPECT_TRUE(parsed.output.startsWith(QString("Usage: ravizo-cli [OPTIONS] ") + name))
                << parsed.output.toStdString();
        }
    }
    EXPECT_TRUE(parse({"--version"}).output.startsWith("ravizo-cli "));
}

TEST(CommandLine, UsageFailures) {
    // Each case must fail with the usage status and say why. An invocation without a user fails
    // too, as does an option given to a command it does not belong to.
    const QStringList cases[] = {
        {},                                     // no command
        {"-u", "g", "frobnicate"},              // no such command
        {"-u", "g", "put", "only-one"},         // too few
        {"-u", "g", "mkdir", "/a", "/b"},       // too many
        {"-u", "g", "save-backup", "12"},       // too few
        {"-u", "g", "ls", "--bogus"},           // unknown option of a command
        {"--bogus", "ls"},                      // unknown global option
        {"ls"},                                 // no user
        {"-u", "g", "ls", "--new-password-file", "x"},  // passwd's option elsewhere
    };
    for (const QStringList& words : cases) {
        const Parsed parsed = parse(words);
        EXPECT_FALSE(parsed.invocation) << words.join(' ').toStdString();
        EXPECT_EQ(parsed.failure.status, Status::usage) << words.join(' ').toStdString();
        EXPECT_FALSE(parsed.failure.message.isEmpty());
    }
}

TEST(CommandLine, UserFromEnvironmentInfoWithoutUserAndDashedNames) {
    Parsed parsed = parse({"ls"}, "fromenv");
    ASSERT_TRUE(parsed.invocation);
    EXPECT_EQ(parsed.invocation->user, "fromenv");
    // An explicit -u wins over the user from the environment.
    EXPECT_EQ(parse({"-u", "opt", "ls"}, "fromenv").invocation->user, "opt");

    parsed = parse({"info"});
    ASSERT_TRUE(parsed.invocation);
    EXPECT_TRUE(parsed.invocation->user.isEmpty());

    // "--" ends the options, so "-odd" is taken as a path and not as an unknown option.
    parsed = parse({"-u", "g", "rm", "--", "-odd", "/b"});
    ASSERT_TRUE(parsed.invocation);
    EXPECT_EQ(parsed.invocation->arguments, (QStringList{"-odd", "/b"}));

    parsed = parse({"-u", "g", "passwd", "--new-password-file", "/tmp/new"});
    ASSERT_TRUE(parsed.invocation);
    EXPECT_EQ(parsed.invocation->newPasswordFile, "/tmp/new");
}

TEST(Credentials, PasswordFromFileThenEnvironment) {
    QTemporaryDir dir;
    const QString file = dir.filePath("pw");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Only the first line is the password, and its trailing CR and LF are not part of it.
    out.write("s3cret\r\nsecond line\n");
    out.close();
    qputenv("RAVIZO_TEST_PW", "fromenv");
    Secret secret = readPassword(file, "RAVIZO_TEST_PW", "?");
    EXPECT_TRUE(secret.failure.ok());
    EXPECT_EQ(secret.text, "s3cret");
    // An empty file path falls back to the named environment variable.
    secret = readPassword({}, "RAVIZO_TEST_PW", "?");
    EXPECT_EQ(secret.text, "fromenv");
    secret = readPassword(dir.filePath("missing"), "RAVIZO_TEST_PW", "?");
    EXPECT_EQ(secret.failure.status, Status::failed);
    EXPECT_TRUE(secret.failure.message.contains("missing"));
    qunsetenv("RAVIZO_TEST_PW");
}

TEST(Credentials, NamesAndPasswordsAsTheWindowsAcceptThem) {
    // The limits come from these cases: a new user name of 4 to 20 characters with no dash,
    // "system" refused with its own status, and "|" refused in every name and password.
    EXPECT_EQ(checkNewUserName("abc").status, Status::usage);
    EXPECT_TRUE(checkNewUserName("abcd").ok());
    EXPECT_TRUE(checkNewUserName(QString(20, u'a')).ok());
    EXPECT_EQ(checkNewUserName(QString(21, u'a')).status, Status::usage);
    EXPECT_EQ(checkNewUserName("a-bc").status, Status::usage);
    EXPECT_EQ(checkNewUserName("system").status, Status::registerRefused);
    EXPECT_EQ(checkNewPassword("pass|word").status, Status::usage);
    EXPECT_TRUE(checkNewPassword("Passw0rd").ok());
    EXPECT_EQ(checkPassword("a|b").status, Status::usage);
    EXPECT_TRUE(checkPassword("any thing-goes!").ok());
    EXPECT_EQ(checkUserName("").status, Status::usage);
    EXPECT_EQ(checkUserName("a|b").status, Status::usage);
}

TEST(Progress, LineShowsBytesFilesAndAverageSpeed) {
    // The average speed is bytes over elapsed milliseconds in units of 1,048,576 bytes per second.
    // For example, 3 MiB in 2000 ms gives 1.50, and 5 GiB in 4000 ms gives 1280.00. Zero
    // milliseconds shows 0.00.
    EXPECT_EQ(formatProgress(0, 1, 3, 0), "0 B  1/3 files  0.00 MB/s");
    EXPECT_EQ(formatProgress(3 * 1048576, 2, 5, 2000), "3.0 MiB  2/5 files  1.50 MB/s");
    EXPECT_EQ(formatProgress(1536, 1, 1, 1000), "1.5 KiB  1/1 files  0.00 MB/s");
    EXPECT_EQ(formatProgress(5LL << 30, 1, 1, 4000), "5.0 GiB  1/1 files  1280.00 MB/s");
}

TEST(Progress, DrawnOnlyWhenEnabledAndAfterTheFirstSecond) {
    char* text = nullptr;
    size_t size = 0;
    // The memory stream collects everything written so it can be checked afterwards; its size
    // shows only what has been flushed.
    FILE* out = open_memstream(&text, &size);
    {
        // A disabled line must write nothing, even after the first second.
        ProgressLine off(false, out);
        off.start();
        QThread::msleep(1050);
        off.update(100, 1, 1);
        off.finish();
        ProgressLine on(true, out);
        on.start();
        on.update(100, 1, 2);  // before the first second
        std::fflush(out);
        EXPECT_EQ(size, 0u);
        QThread::msleep(1050);
        // Past the first second this update is drawn and finish ends the line.
        on.update(2048, 2, 2);
        on.finish();
    }
    // The buffer and its size are final only after fclose, and open_memstream leaves freeing the
    // text to the caller.
    std::fclose(out);
    const QString drawn = QString::fromUtf8(text, static_cast<qsizetype>(size));
    std::free(text);
    // A drawn line starts with a carriage return so each update overwrites the last, and finish
    // ends it with a newline.
    EXPECT_TRUE(drawn.startsWith("\r2.0 KiB  2/2 files  ")) << drawn.toStdString();
    EXPECT_TRUE(drawn.endsWith(" MB/s\n")) << drawn.toStdString();
}

}  // namespace
}  // namespace ravizo::cli
