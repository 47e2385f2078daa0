// ravizo-cli as a user runs it: the program started as a process against the real engine
// (or a stand-in that misbehaves on purpose), its exit status, its output and the files.
// Uses UDP 11436 and TCP 11437 on loopback.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <utility>
#include <thread>

#include "common/codec.h"
#include "common/fields.h"
#include "common/frames.h"
#include "common/net.h"
#include "support/engine_process.h"
#include "support/stand_in_engine.h"
#include "support/temp_dir.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    QString out;
    QString err;
};

// Starts the program as user guest with `password` in RAVIZO_PASSWORD.
void startCli(QProcess& cli, const QStringList& arguments, const QString& password = "pass1234",
              const QString& server = "127.0.0.1") {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RAVIZO_PASSWORD", password);
    env.remove("RAVIZO_USER");
    cli.setProcessEnvironment(env);
    cli.start(RAVIZO_CLI, QStringList{"--server", server, "--user", "guest"} + arguments);
}

Result runCli(const QStringList& arguments, const QString& password = "pass1234",
              const QString& server = "127.0.0.1") {
    QProcess cli;
    startCli(cli, arguments, password, server);
    if (!cli.waitForFinished(60000)) {
        cli.kill();
        cli.waitForFinished();
        return {};
    }
    return {cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()),
            QString::fromUtf8(cli.readAllStandardError())};
}

void writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(unreadable)");
}

QByteArray pattern(qsizetype size, char seed) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7 + i / 251);
    return bytes;
}

// Every file and folder below `root`, relative, with the bytes of each file.
std::map<QString, QByteArray> tree(const QString& root) {
    std::map<QString, QByteArray> entries;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (it.fileInfo().isDir()) {
            entries[relative + "/"] = {};
        } else {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            entries[relative] = file.readAll();
        }
    }
    return entries;
}

class CliAgainstEngine : public ::testing::Test {
protected:
    explicit CliAgainstEngine(const std::string& diskSizeMb = "50")
        : engine_{"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=" + diskSizeMb +
                  "\r\nAUTOCLEAR=30\r\n"} {}

    void SetUp() override {
        ASSERT_TRUE(engine_.start());
        const Result registered = runCli({"register"});
        ASSERT_EQ(registered.status, 0) << registered.err.toStdString();
    }

    QString scratch(const QString& name) const {
        return QString::fromStdString(dir_.path()) + "/" + name;
    }
    QString diskFolder() const {
        return QString::fromStdString(engine_.storageRoot()) + "GUEST/Disk";
    }

    EngineProcess engine_;
    TempDir dir_;
};

TEST_F(CliAgainstEngine, TreePutListedAndGotBackByteForByte) {
    const QString src = scratch(QStringLiteral("src/照片"));
    writeBytes(src + QStringLiteral("/旅行/长城.jpg"), pattern(3 * 51200 + 2, 'a'));  // last chunk "ok"-sized
    writeBytes(src + "/empty.txt", {});
    writeBytes(src + QStringLiteral("/深/更深/笔记.txt"), "notes\n");
    writeBytes(src + "/.hidden", "h");
    QDir().mkpath(src + QStringLiteral("/空文件夹"));
    writeBytes(scratch("loose.bin"), pattern(100000, 'z'));

    Result r = runCli({"put", src, scratch("loose.bin"), "/"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << "no progress line when standard error is no terminal";

    r = runCli({"ls"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, QStringLiteral("照片/\nloose.bin\n"));
    r = runCli({"ls", QStringLiteral("/照片")});
    EXPECT_EQ(r.status, 0);
    QStringList listed = r.out.split('\n', Qt::SkipEmptyParts);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (QStringList{".hidden", "empty.txt", QStringLiteral("旅行/"), QStringLiteral("深/"), QStringLiteral("空文件夹/")}));

    r = runCli({"get", QStringLiteral("/照片"), "/loose.bin", scratch("dst/new")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    std::map<QString, QByteArray> expected = tree(scratch("src"));
    expected["loose.bin"] = pattern(100000, 'z');
    EXPECT_EQ(tree(scratch("dst/new")), expected);

    r = runCli({"usage"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out.contains("quota 50.00 MB")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("used  0.24 MB")) << r.out.toStdString();
}

TEST_F(CliAgainstEngine, FolderCommands) {
    Result r = runCli({"mkdir", "/a/b/c"});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(runCli({"ls", "/a/b"}).out, "c/\n");
    EXPECT_EQ(runCli({"mkdir", "/a/b/c"}).status, 0) << "an existing folder is no failure";

    writeBytes(scratch("f.txt"), "x");
    ASSERT_EQ(runCli({"put", scratch("f.txt"), "/a"}).status, 0);
    r = runCli({"ls", "/a/f.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "f.txt\n");

    // One missing item deletes nothing.
    r = runCli({"rm", "/a/f.txt", "/nothing"});
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.err, "ravizo-cli: no such remote file or folder: /nothing\n");
    EXPECT_TRUE(QFile::exists(diskFolder() + "/a/f.txt"));

    r = runCli({"rm", "/a/f.txt", "/a/b"});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_EQ(runCli({"ls", "/a"}).out, "");
    EXPECT_EQ(runCli({"ls", "/a/b"}).status, 11);

    for (const char* bad : {"/x/../../etc", "/a*b", "/a|b", "/c:"}) {
        r = runCli({"mkdir", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_EQ(r.err.count('\n'), 1) << r.err.toStdString();
    }
}

TEST_F(CliAgainstEngine, SaveArchiveRoundTripAndMissingArchive) {
    writeBytes(scratch("save.zip"), pattern(120000, 's'));
    Result r = runCli({"save-backup", "12", scratch("save.zip")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    r = runCli({"save-restore", "12", scratch("back/save.zip")});
    ASSERT_EQ(r.status, 0) << r.err.toStdString();
    QFile back(scratch("back/save.zip"));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), pattern(120000, 's'));

    writeBytes(scratch("keep.zip"), "old");
    r = runCli({"save-restore", "7", scratch("keep.zip")});
    EXPECT_EQ(r.status, 11);
    EXPECT_EQ(r.err, "ravizo-cli: the server keeps no save archive of game 7\n");
    QFile keep(scratch("keep.zip"));
    ASSERT_TRUE(keep.open(QIODevice::ReadOnly));
    EXPECT_EQ(keep.readAll(), "old");

    EXPECT_EQ(runCli({"save-backup", "12", scratch("missing.zip")}).status, 1);
    EXPECT_EQ(runCli({"save-backup", "x12", scratch("save.zip")}).status, 2);
}

// Each run ends long before the engine's pause after its conversation does; a PC's
// transfers one after another must never find the engine's places for it taken (that
// would be status 7, the engine never connecting back).
TEST_F(CliAgainstEngine, TransfersOneAfterAnotherAllSucceed) {
    writeBytes(scratch("small.txt"), "small");
    ASSERT_EQ(runCli({"put", scratch("small.txt"), "/"}).status, 0);
    for (int i = 0; i < 8; ++i) {
        const QString target = scratch("got/" + QString::number(i));
        const Result r = runCli({"get", "/small.txt", target});
        ASSERT_EQ(r.status, 0) << "get " << i << ": " << r.err.toStdString();
        QFile got(target + "/small.txt");
        ASSERT_TRUE(got.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(got.readAll(), "small") << i;
    }
    for (int i = 0; i < 8; ++i) {
        const QString archive = scratch("save" + QString::number(i) + ".zip");
        writeBytes(archive, pattern(3000 + i, 'v'));
        Result r = runCli({"save-backup", "12", archive});
        ASSERT_EQ(r.status, 0) << "backup " << i << ": " << r.err.toStdString();
        const QString back = scratch("back" + QString::number(i) + ".zip");
        r = runCli({"save-restore", "12", back});
        ASSERT_EQ(r.status, 0) << "restore " << i << ": " << r.err.toStdString();
        QFile restored(back);
        ASSERT_TRUE(restored.open(QIODevice::ReadOnly)) << i;
        EXPECT_EQ(restored.readAll(), pattern(3000 + i, 'v')) << i;
    }
}

TEST_F(CliAgainstEngine, FailuresEachWithItsStatusAndOneLine) {
    writeBytes(scratch("big/huge.bin"), {});
    fs::resize_file(scratch("big/huge.bin").toStdString(), 51 * 1024 * 1024);  // sparse
    writeBytes(scratch(QStringLiteral("bad/ok.txt")), "fine");
    writeBytes(scratch(QStringLiteral("bad/sub/a*b.txt")), "star");
    writeBytes(scratch("pw-new"), "newpass1\n");

    struct Case {
        const char* what;
        QStringList arguments;
        QString password;
        QString server;
        int status;
    };
    const Case cases[] = {
        {"wrong password", {"ls"}, "wrongpass", "127.0.0.1", 3},
        {"quota exceeded", {"put", scratch("big"), "/"}, "pass1234", "127.0.0.1", 5},
        {"name the protocol cannot carry", {"put", scratch("bad"), "/"}, "pass1234", "127.0.0.1", 6},
        {"no such local file", {"put", scratch("none"), "/"}, "pass1234", "127.0.0.1", 1},
        {"no such remote item", {"get", "/none", scratch("dst")}, "pass1234", "127.0.0.1", 11},
        {"usage", {"put", "/only-one"}, "pass1234", "127.0.0.1", 2},
        {"registration refused", {"register"}, "pass1234", "127.0.0.1", 10},
        {"old password wrong", {"passwd", "--new-password-file", scratch("pw-new")}, "nope1234",
         "127.0.0.1", 3},
    };
    for (const Case& c : cases) {
        const Result r = runCli(c.arguments, c.password, c.server);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("ravizo-cli: ")) << c.what;
        EXPECT_EQ(r.err.count('\n'), 1) << c.what << ": " << r.err.toStdString();
    }
    // Refused uploads sent nothing at all.
    EXPECT_EQ(runCli({"ls"}).out, "");

    {
        QTcpServer other;  // the interactive client, say
        ASSERT_TRUE(other.listen(QHostAddress::Any, ravizo::kTransferPort));
        const Result r = runCli({"get", "/x", scratch("dst")});
        EXPECT_EQ(r.status, 9);
        EXPECT_TRUE(r.err.contains("11437")) << r.err.toStdString();
        EXPECT_EQ(runCli({"ls"}).status, 0) << "commands without a transfer need no listener";
    }

    const Result changed =
        runCli({"passwd", "--new-password-file", scratch("pw-new")}, "pass1234");
    EXPECT_EQ(changed.status, 0) << changed.err.toStdString();
    EXPECT_EQ(runCli({"ls"}, "newpass1").status, 0);
    EXPECT_EQ(runCli({"ls"}, "pass1234").status, 3);

    engine_.stop();
    const Result silent = runCli({"ls"}, "newpass1");
    EXPECT_EQ(silent.status, 4) << silent.err.toStdString();
    EXPECT_EQ(silent.err, "ravizo-cli: the engine at 127.0.0.1 did not answer within 5 s\n");
}

TEST_F(CliAgainstEngine, DownloadThatCannotBeWrittenLeavesNothingHalfWritten) {
    writeBytes(scratch("up/a.bin"), pattern(200000, 'q'));
    writeBytes(scratch("up/b.bin"), pattern(1000, 'r'));
    ASSERT_EQ(runCli({"put", scratch("up/a.bin"), scratch("up/b.bin"), "/"}).status, 0);
    // A folder where the first file should land: its rename fails.
    QDir().mkpath(scratch("dst/a.bin/inside"));
    const Result r = runCli({"get", "/a.bin", "/b.bin", scratch("dst")});
    EXPECT_EQ(r.status, 1) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("a.bin")) << r.err.toStdString();
    EXPECT_EQ(QDir(scratch("dst")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"a.bin"})
        << "no temporary file and no later file";
}

// A folder command answers with the listing of the folder's parent, as does a listing
// asked just before it (the session's, after the upload); each must be taken for its own.
TEST_F(CliAgainstEngine, TreeWithEmptyFoldersPutIntoASubfolderArrivesWhole) {
    const QString src = scratch("src/tree");
    writeBytes(src + "/a.txt", "alpha");
    writeBytes(src + "/sub/b.bin", pattern(70000, 'b'));
    QDir().mkpath(src + "/empty");
    QDir().mkpath(src + "/sub/deep/empty too");
    ASSERT_EQ(runCli({"mkdir", "/into"}).status, 0);
    for (const QString target : {"/into", "/into/again", "/into/again/and again"}) {
        const Result r = runCli({"put", src, target});
        EXPECT_EQ(r.status, 0) << target.toStdString() << ": " << r.err.toStdString();
        EXPECT_EQ(r.out, "") << target.toStdString();
        EXPECT_EQ(tree(diskFolder() + target + "/tree"), tree(src)) << target.toStdString();
    }
}

class CliWithSmallQuota : public CliAgainstEngine {
protected:
    CliWithSmallQuota() : CliAgainstEngine("1") {}
};

// The engine ends an upload whose next file would pass the quota before it answers any of
// that file; its usage, rounded to 0.01 MB, lets a file through the program's own check.
TEST_F(CliWithSmallQuota, AFileOverTheQuotaEndsTheUploadAndIsNamed) {
    writeBytes(scratch("old.bin"), pattern(4000, 'o'));
    ASSERT_EQ(runCli({"put", scratch("old.bin"), "/"}).status, 0);
    ASSERT_TRUE(runCli({"usage"}).out.contains("used  0.00 MB"));

    // 1 MB together: it fits what the usage shows, not what the engine counts.
    const QString dropped = QStringLiteral("b\u2028late.bin");  // a line separator in it
    writeBytes(scratch("src/q/a.bin"), pattern(600000, 'a'));
    writeBytes(scratch("src/q/") + dropped, pattern(448576, 'b'));
    const Result r = runCli({"put", scratch("src/q"), "/"});
    EXPECT_EQ(r.status, 8) << r.err.toStdString();
    EXPECT_EQ(r.out, "/q/b\\u2028late.bin\n");
    EXPECT_EQ(r.err, "ravizo-cli: the upload to / was cut off; the server keeps no half-written "
                     "file; 1 of the 2 files are on it, the others are listed on standard output\n");

    std::map<QString, QByteArray> expected{{"old.bin", pattern(4000, 'o')},
                                           {"q/", {}},
                                           {"q/a.bin", pattern(600000, 'a')}};
    EXPECT_EQ(tree(diskFolder()), expected);
}

// A stand-in engine that logs the guest in and answers as told; for the faults a real
// engine does not make on demand.
class CliAgainstStandIn : public ::testing::Test {
protected:
    // Serves requests until `transfer` (a word) arrives; answers login, usage and listing.
    std::optional<std::string> serveUntil(const std::string& transfer, const std::string& listing) {
        for (int i = 0; i < 10; ++i) {
            const std::optional<std::string> request = engine_.nextRequest(10000);
            if (!request) return std::nullopt;
            const std::string word = request->substr(0, request->find('|'));
            if (word == "userlogin") engine_.reply("userloginok");
            else if (word == "usersize") engine_.reply("usersize|50|0");
            else if (word == "dirlist") engine_.reply(listing);
            else if (word == transfer) return request;
        }
        return std::nullopt;
    }

    static bool running(QProcess& cli) {
        cli.waitForFinished(0);
        return cli.state() != QProcess::NotRunning;
    }

    // Answers usage and every listing with `listing` until the program ends (at most 60 s).
    void serveListingUntilEnd(QProcess& cli, const std::string& listing) {
        for (const QDeadlineTimer deadline(60000); !deadline.hasExpired() && running(cli);) {
            const std::optional<std::string> request = engine_.nextRequest(100);
            if (!request) continue;
            if (request->rfind("usersize|", 0) == 0) engine_.reply("usersize|50|0");
            if (request->rfind("dirlist|", 0) == 0) engine_.reply(listing);
        }
    }

    // The engine's connection to the program's transfer listener.
    static std::optional<net::TcpStream> connectToCli() {
        std::optional<net::TcpStream> stream;
        for (int i = 0; i < 50 && !stream; ++i) {
            stream = net::TcpStream::connect({net::kLoopback, ravizo::kTransferPort}, 1000);
            if (!stream) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return stream;
    }

    // Takes an upload as the engine does, every frame acknowledged, and closes at its end,
    // or after the first data frame of the file at `cutIn` (0 is the first). The file list,
    // or nullopt when the conversation broke.
    static std::optional<std::vector<std::string>> receiveUpload(int cutIn = -1) {
        std::optional<net::TcpStream> stream = connectToCli();
        if (!stream) return std::nullopt;
        frames::FrameReader reader(*stream);
        if (reader.read(frames::kMaxListPayload) != frames::FrameReader::Status::frame)
            return std::nullopt;
        const std::optional<std::string> list = unpackText(reader.payload());
        if (!list || !frames::send(*stream, frames::kAck)) return std::nullopt;
        std::vector<std::string> names;
        for (std::string_view name : splitList(*list)) names.emplace_back(name);
        for (int file = 0; file < static_cast<int>(names.size()); ++file) {
            for (bool end = false; !end;) {
                if (reader.read(frames::kMaxDataPayload) != frames::FrameReader::Status::frame ||
                    !frames::send(*stream, frames::kAck))
                    return std::nullopt;
                end = reader.payload() == frames::kEndPayload;
                if (file == cutIn) {
                    stream->close();  // the engine gone in the middle of the file
                    return names;
                }
            }
        }
        stream->close();
        return names;
    }

    StandInEngine engine_;
    TempDir dir_;
};

// The session asks for the listing of its folder after an upload; the folder command
// that follows is answered by a listing too. The stand-in answers that first listing late,
// and had the program sent the folder command meanwhile, it would have got that listing
// first, as a busy engine's workers may answer.
TEST_F(CliAgainstStandIn, FolderCommandWaitsForTheListingAskedBeforeIt) {
    ASSERT_TRUE(engine_.ready());
    const QString src = QString::fromStdString(dir_ / "tree");
    writeBytes(src + "/f.txt", "data");
    QDir().mkpath(src + "/empty");
    QProcess cli;
    startCli(cli, {"put", src, "/backup"});
    const std::optional<std::string> upload = serveUntil("userup", "dirlist|*");
    ASSERT_TRUE(upload);
    EXPECT_EQ(receiveUpload(), (std::vector<std::string>{"tree\\f.txt"}));

    const std::map<std::string, std::string> listings = {
        {"dirlist|GUEST|\\", "dirlist|*backup|1*"},
        {"createfolder|GUEST|\\backup\\|tree\\empty", "dirlist|*tree|1*"},
        {"dirlist|GUEST|\\backup\\tree\\", "dirlist|*empty|1*f.txt|0*"},
    };
    std::vector<std::string> requests;
    std::optional<std::string> held;  // a listing not answered yet
    bool alikeWhileHeld = false;
    for (const QDeadlineTimer deadline(60000); !deadline.hasExpired() && (held || running(cli));) {
        // Quiet for a while: the held listing is answered now.
        const std::optional<std::string> request = engine_.nextRequest(held ? 300 : 100);
        if (request) requests.push_back(*request);
        if (request && request->rfind("usersize|", 0) == 0) {
            engine_.reply("usersize|50|0");
            continue;
        }
        if (held) {
            engine_.reply(listings.at(*std::exchange(held, std::nullopt)));
            if (request) alikeWhileHeld = true;
        } else if (request && requests.size() == 1) {
            held = request;
            continue;
        }
        if (request && listings.count(*request)) engine_.reply(listings.at(*request));
    }
    ASSERT_FALSE(running(cli));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_FALSE(alikeWhileHeld) << "a request answered by a listing went out while one waited";
    EXPECT_EQ(requests.front(), "dirlist|GUEST|\\");
    EXPECT_NE(std::find(requests.begin(), requests.end(),
                        "createfolder|GUEST|\\backup\\|tree\\empty"),
              requests.end());
}

// A cut-off upload: what arrived and what did not, and that the server holds no part.
TEST_F(CliAgainstStandIn, CutOffUploadTellsWhichFilesArrived) {
    ASSERT_TRUE(engine_.ready());
    const QString src = QString::fromStdString(dir_ / "up");
    writeBytes(src + "/a.txt", "alpha");
    writeBytes(src + "/b.bin", pattern(120000, 'b'));
    writeBytes(src + "/c.txt", "gamma");
    QProcess cli;
    startCli(cli, {"put", src + "/a.txt", src + "/b.bin", src + "/c.txt", "/dst"});
    ASSERT_TRUE(serveUntil("userup", "dirlist|*"));
    EXPECT_EQ(receiveUpload(1), (std::vector<std::string>{"a.txt", "b.bin", "c.txt"}));
    // What the engine would list: the whole first file, nothing of the one cut.
    serveListingUntilEnd(cli, "dirlist|*a.txt|0*");

    ASSERT_FALSE(running(cli));
    EXPECT_EQ(cli.exitCode(), 8);
    EXPECT_EQ(cli.readAllStandardOutput(), "/dst/b.bin\n/dst/c.txt\n");
    EXPECT_EQ(cli.readAllStandardError(),
              "ravizo-cli: the upload to /dst was cut off; the server keeps no half-written "
              "file; 1 of the 3 files are on it, the others are listed on standard output\n");
}

// An older engine takes in and answers every frame of a file it will not keep (over the
// quota), then lists without it: only the listing afterwards tells.
TEST_F(CliAgainstStandIn, FilesAnEngineAnsweredButDidNotKeepHaveTheirOwnStatus) {
    ASSERT_TRUE(engine_.ready());
    const QString src = QString::fromStdString(dir_ / "up");
    writeBytes(src + "/a.txt", "alpha");
    writeBytes(src + "/b.bin", pattern(120000, 'b'));
    QProcess cli;
    startCli(cli, {"put", src + "/a.txt", src + "/b.bin", "/dst"});
    ASSERT_TRUE(serveUntil("userup", "dirlist|*"));
    EXPECT_EQ(receiveUpload(), (std::vector<std::string>{"a.txt", "b.bin"}));
    serveListingUntilEnd(cli, "dirlist|*a.txt|0*");

    ASSERT_FALSE(running(cli));
    EXPECT_EQ(cli.exitCode(), 12);
    EXPECT_EQ(cli.readAllStandardOutput(), "/dst/b.bin\n");
    EXPECT_EQ(cli.readAllStandardError(),
              "ravizo-cli: the server did not keep 1 of the 2 files sent (over the quota, "
              "or refused); they are listed on standard output\n");
}

// Names from the engine reach a terminal: an escape sequence, a C1 control and a
// right-to-left override are printed as \uXXXX, never as the bytes a terminal acts on.
TEST_F(CliAgainstStandIn, ListingPrintsNoControlCharacter) {
    ASSERT_TRUE(engine_.ready());
    QProcess cli;
    startCli(cli, {"ls"});
    for (const QDeadlineTimer deadline(20000); !deadline.hasExpired() && running(cli);) {
        const std::optional<std::string> request = engine_.nextRequest(100);
        if (request && request->rfind("userlogin|", 0) == 0) engine_.reply("userloginok");
        if (request && request->rfind("usersize|", 0) == 0) engine_.reply("usersize|50|0");
        if (request && request->rfind("dirlist|", 0) == 0)
            engine_.reply("dirlist|*\x1B]0;owned\x07x|1*a\xC2\x9B" "2Jb|0*"
                          "photo\xE2\x80\xAEgpj.exe|0*");
    }
    ASSERT_FALSE(running(cli));
    EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
    EXPECT_EQ(cli.readAllStandardOutput().toStdString(),
              "\\u001b]0;owned\\u0007x/\na\\u009b2Jb\nphoto\\u202egpj.exe\n");
}

TEST_F(CliAgainstStandIn, ConnectionThatNeverComes) {
    ASSERT_TRUE(engine_.ready());
    const QString file = QString::fromStdString(dir_ / "f.txt");
    writeBytes(file, "data");
    QProcess cli;
    startCli(cli, {"put", file, "/"});
    EXPECT_TRUE(serveUntil("userup", "dirlist|*").has_value());
    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 7);
    EXPECT_TRUE(cli.readAllStandardError().contains("never connected back"));
}

TEST_F(CliAgainstStandIn, TransferCutOffLeavesNoFile) {
    ASSERT_TRUE(engine_.ready());
    const QString target = QString::fromStdString(dir_ / "dst");
    QProcess cli;
    startCli(cli, {"get", "/f.bin", target});
    const std::optional<std::string> request = serveUntil("userdown", "dirlist|*f.bin|0*");
    ASSERT_TRUE(request);
    std::optional<net::TcpStream> stream;
    for (int i = 0; i < 50 && !stream; ++i) {
        stream = net::TcpStream::connect({net::kLoopback, ravizo::kTransferPort}, 1000);
        if (!stream) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->sendAll(frames::makeFrame(packText("f.bin")), 2000));
    ASSERT_TRUE(frames::receiveAck(*stream));
    ASSERT_TRUE(stream->sendAll(frames::makeFrame(std::string(51200, 'x')), 2000));
    ASSERT_TRUE(frames::receiveAck(*stream));
    stream->close();  // the engine gone in the middle of the file

    ASSERT_TRUE(cli.waitForFinished(30000));
    EXPECT_EQ(cli.exitCode(), 8);
    const QByteArray told = cli.readAllStandardError();
    EXPECT_TRUE(told.contains("cut off after 0 of 1 files arrived whole (0 B)")) << told.data();
    EXPECT_TRUE(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)
                    .isEmpty());
}

// A file listed when get looked and gone when the engine came to send it: the engine leaves
// it out of its list. The rest arrives, an empty folder is no loss, and the gone file is
// named with status 11; the local file of its name stays as it was.
TEST_F(CliAgainstStandIn, FileGoneBeforeItWasSentIsNamedWithItsOwnStatus) {
    ASSERT_TRUE(engine_.ready());
    const QString target = QString::fromStdString(dir_ / "dst");
    writeBytes(target + "/gone.txt", "the local copy");
    QProcess cli;
    startCli(cli, {"get", "/gone.txt", "/here.txt", "/empty", target});
    const std::string listing = "dirlist|*empty|1*gone.txt|0*here.txt|0*";
    const std::optional<std::string> request = serveUntil("userdown", listing);
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->ends_with("|GUEST|\\|gone.txt*here.txt*empty*")) << *request;
    std::optional<net::TcpStream> stream = connectToCli();
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->sendAll(frames::makeFrame(packText("here.txt")), 2000));
    ASSERT_TRUE(frames::receiveAck(*stream));
    ASSERT_TRUE(stream->sendAll(frames::makeFrame("here"), 2000));
    ASSERT_TRUE(frames::receiveAck(*stream));
    ASSERT_TRUE(stream->sendAll(frames::kEndFrame, 2000));
    ASSERT_TRUE(frames::receiveAck(*stream));
    stream->close();
    for (const QDeadlineTimer deadline(60000); !deadline.hasExpired() && running(cli);) {
        const std::optional<std::string> next = engine_.nextRequest(100);
        if (next && next->rfind("dirlist|", 0) == 0) engine_.reply("dirlist|*");
    }

    ASSERT_FALSE(running(cli));
    EXPECT_EQ(cli.exitCode(), 11);
    EXPECT_EQ(cli.readAllStandardOutput(), "/gone.txt\n");
    EXPECT_EQ(cli.readAllStandardError(),
              "ravizo-cli: 1 of the files asked for were not on the server when they were "
              "sent; nothing was written for them, they are listed on standard output\n");
    EXPECT_EQ(readBytes(target + "/gone.txt"), "the local copy");
    EXPECT_EQ(readBytes(target + "/here.txt"), "here");
    EXPECT_TRUE(QDir(target + "/empty").exists());
}

// Every request of one run against the stand-in, the login answered `loginReply`, each
// other request by `answers` (by its bytes, or by its first field); "userlogout" is
// answered. `during` sees each request as it comes. Ends after the program has ended and
// a marker sent after it arrived.
std::vector<std::string> serveRun(StandInEngine& engine, QProcess& cli,
                                  const std::string& loginReply,
                                  const std::map<std::string, std::string>& answers,
                                  const std::function<void(const std::string&)>& during = {}) {
    std::vector<std::string> requests;
    const auto answer = [&](std::string request) {
        static const std::regex kCarried("(.*)\\|rvzkey1=[0-9a-f]{32}");
        if (std::smatch m; std::regex_match(request, m, kCarried)) request = m[1];
        const std::string word = request.substr(0, request.find('|'));
        if (word == "userlogin") engine.reply(loginReply);
        else if (word == "userlogout") engine.reply("userlogoutok");
        else if (answers.count(request)) engine.reply(answers.at(request));
        else if (answers.count(word)) engine.reply(answers.at(word));
    };
    for (const QDeadlineTimer deadline(60000); !deadline.hasExpired();) {
        cli.waitForFinished(0);
        if (cli.state() == QProcess::NotRunning) break;
        const std::optional<std::string> request = engine.nextRequest(100);
        if (!request) continue;
        requests.push_back(*request);
        answer(*request);
        if (during) during(*request);
    }
    const auto marker = net::UdpSocket::open();
    EXPECT_TRUE(marker && marker->sendTo(packText("marker"),
                                         {net::kLoopback, StandInEngine::kPort}));
    for (std::optional<std::string> request; (request = engine.nextRequest(5000));) {
        if (*request == "marker") return requests;
        requests.push_back(*request);
    }
    ADD_FAILURE() << "no marker";
    return requests;
}

// The login as the program sends it, and the key it offers.
std::string offeredKey(const std::vector<std::string>& requests) {
    static const std::regex kOffer("userlogin\\|GUEST\\|pass1234\\|rvzkey1=([0-9a-f]{32})");
    std::smatch match;
    if (requests.empty() || !std::regex_match(requests.front(), match, kOffer)) return {};
    return match[1];
}

// A plain "userloginok" (or an unknown tag) leaves every request as it was without the key;
// "userloginok|rvzkey1" puts the key last in each, and the end of the command logs it out.
TEST_F(CliAgainstStandIn, LoginKeyCarriedOnlyWhenTakenUpAndLoggedOutAtTheEnd) {
    ASSERT_TRUE(engine_.ready());
    const std::map<std::string, std::string> answers = {
        {"dirlist|GUEST|\\", "dirlist|*sub|1*"},
        {"dirlist|GUEST|\\sub\\", "dirlist|*f.txt|0*"},
        {"usersize", "usersize|50|1"},
    };
    // The usage after the first listing is the channel's own.
    const std::vector<std::string> plain = {"dirlist|GUEST|\\", "usersize|GUEST",
                                            "dirlist|GUEST|\\sub\\", "usersize|GUEST"};
    std::set<std::string> keys;
    for (const std::string loginReply :
         {"userloginok", "userloginok|rvzkey2", "userloginok|rvzkey1"}) {
        SCOPED_TRACE(loginReply);
        std::vector<std::string> requests;
        for (const char* command : {"ls", "usage"}) {
            QProcess cli;
            startCli(cli, command == std::string("ls") ? QStringList{"ls", "/sub"}
                                                       : QStringList{"usage"});
            const std::vector<std::string> run = serveRun(engine_, cli, loginReply, answers);
            EXPECT_EQ(cli.exitCode(), 0) << cli.readAllStandardError().toStdString();
            const std::string key = offeredKey(run);
            ASSERT_FALSE(key.empty()) << (run.empty() ? "(none)" : run.front());
            EXPECT_TRUE(keys.insert(key).second) << "a key offered twice";
            for (std::size_t i = 1; i < run.size(); ++i) {
                // Undo the key where it belongs; what is left must be today's request.
                std::string request = run[i];
                if (loginReply == "userloginok|rvzkey1") {
                    const std::string carried = "|rvzkey1=" + key;
                    if (request == "userlogout|GUEST" + carried) continue;
                    ASSERT_TRUE(request.ends_with(carried)) << request;
                    request.resize(request.size() - carried.size());
                }
                requests.push_back(request);
            }
            if (loginReply == "userloginok|rvzkey1")
                EXPECT_EQ(run.back(), "userlogout|GUEST|rvzkey1=" + key);
            else
                EXPECT_EQ(std::count_if(run.begin(), run.end(),
                                        [](const std::string& r) {
                                            return r.starts_with("userlogout");
                                        }),
                          0);
        }
        EXPECT_EQ(requests, plain);
    }
}

// SIGTERM while the engine's connection is awaited ends the transfer, and the command's end
// logs the key out.
TEST_F(CliAgainstStandIn, TerminatedTransferCommandLogsItsKeyOut) {
    ASSERT_TRUE(engine_.ready());
    QProcess cli;
    startCli(cli, {"get", "/f.bin", QString::fromStdString(dir_ / "dst")});
    std::string download;
    const std::vector<std::string> run =
        serveRun(engine_, cli, "userloginok|rvzkey1", {{"dirlist", "dirlist|*f.bin|0*"}},
                 [&](const std::string& request) {
                     if (!request.starts_with("userdown|")) return;
                     download = request;
                     cli.terminate();
                 });
    const std::string key = offeredKey(run);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(download, "userdown|127.0.0.1|GUEST|\\|f.bin*|rvzkey1=" + key);
    EXPECT_EQ(run.back(), "userlogout|GUEST|rvzkey1=" + key);
    EXPECT_EQ(cli.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(dir_ / "dst/f.bin")));
}

}  // namespace
}  // namespace ravizo::testing
