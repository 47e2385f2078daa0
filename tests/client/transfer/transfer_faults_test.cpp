// One table of faults against the real engine and the real client: each row runs one
// conversation (a file upload or download and a game-save backup or restore through the
// client's session and game saves in this process; a delete or a new folder through the
// real ravizo-cli) under one fault, and checks both what the guest or the script is told
// (the message, the outcome, the exit status) and what the server and the PC hold
// afterwards, byte for byte. Told success means the holder has the new bytes; anything
// else is told, and leaves the previous version and no partial file on either side.
//
// Faults are timed by what can be seen of the transfer (bytes in the engine's staging
// folder or beside the PC's target), never by a sleep; the stopped rows keep the engine
// stopped (SIGSTOP) for 20 s, which every wait of the client must outlast.
#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <thread>

#include "client/language/mlanguage.h"
#include "client/net/loginkey.h"
#include "client/net/eventsocket.h"
#include "client/saves/gamesaves.h"
#include "client/saves/localrequest.h"
#include "client/session/clientsession.h"
#include "client/util/api.h"
#include "client/util/zip_archive.h"
#include "client_side.h"
#include "qt_gtest.h"
#include "qtwait.h"
#include "support/engine_process.h"
#include "support/temp_dir.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;
using client::TransferKind;
using client::TransferOutcome;
using Tree = std::map<std::string, std::string>;

const std::string kSettings =
    "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";
const char kPassword[] = "secret-pass";
constexpr qint64 kGame = 12;
constexpr int kStoppedMs = 20000;
// Enough bytes that a kill or a stop lands while data still moves.
constexpr std::size_t kBig = 48u << 20;
constexpr std::size_t kBytesMovedBeforeFault = 1u << 20;

enum class Conversation { userup, userdown, upsave, downsave, remove, newFolder };
enum class Fault {
    engineGone,       // killed before it connects back (or before the command)
    killedHalfway,    // SIGKILL once data moves
    killedAfterLast,  // SIGKILL once one side holds every byte
    stopped,          // SIGSTOP for 20 s once data moves, then SIGCONT
    localWriteFails,  // the PC cannot write what arrives
    storageMissing,   // the user's Disk or Save folder is gone on the server
    secondRequest,    // a game-save hand-over from a second process during the conversation
    secondWhileWaiting,  // the same while the client waits for the engine's connection
};

struct Row {
    Conversation conversation;
    Fault fault;
};

std::string conversationName(Conversation c) {
    switch (c) {
        case Conversation::userup: return "userup";
        case Conversation::userdown: return "userdown";
        case Conversation::upsave: return "upsave";
        case Conversation::downsave: return "downsave";
        case Conversation::remove: return "delete";
        case Conversation::newFolder: return "newFolder";
    }
    return "?";
}

std::string faultName(Fault f) {
    switch (f) {
        case Fault::engineGone: return "EngineGoneBeforeItConnects";
        case Fault::killedHalfway: return "KilledHalfway";
        case Fault::killedAfterLast: return "KilledAfterTheLastFrame";
        case Fault::stopped: return "Stopped20sThenResumed";
        case Fault::localWriteFails: return "LocalWriteFails";
        case Fault::storageMissing: return "StorageFolderMissing";
        case Fault::secondRequest: return "SecondRequestDuringIt";
        case Fault::secondWhileWaiting: return "SecondRequestWhileWaitingForTheEngine";
    }
    return "?";
}

void PrintTo(const Row& row, std::ostream* os) {
    *os << conversationName(row.conversation) << " / " << faultName(row.fault);
}

bool isTransfer(Conversation c) {
    return c != Conversation::remove && c != Conversation::newFolder;
}
bool isUpload(Conversation c) { return c == Conversation::userup || c == Conversation::upsave; }
bool isSave(Conversation c) { return c == Conversation::upsave || c == Conversation::downsave; }

// Incompressible, so a save archive is as large as its file.
std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 generator(seed);
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        const std::uint64_t word = generator();
        std::memcpy(bytes.data() + i, &word, 8);
    }
    return bytes;
}

// Long contents as their size and a hash, so that a failed comparison prints readably.
std::string digest(const std::string& bytes) {
    if (bytes.size() <= 64 || bytes == "folder") return bytes;
    return std::to_string(bytes.size()) + " bytes #" +
           std::to_string(std::hash<std::string>{}(bytes));
}

// Everything below `folder` (contents digested), or nothing when it does not exist.
Tree treeOf(const std::string& folder) {
    Tree out;
    if (!fs::exists(folder)) return out;
    for (const auto& [name, bytes] : treeBelow(folder)) out[name] = digest(bytes);
    return out;
}

// The largest regular file directly in `folder` whose name is not `except`.
std::uintmax_t largestFileIn(const std::string& folder, const std::string& except = {}) {
    std::uintmax_t largest = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        if (!entry.is_regular_file(ec) || entry.path().filename() == except) continue;
        largest = std::max(largest, entry.file_size(ec));
    }
    return largest;
}

// A message's key in section "Message" of the loaded language ("1002" and its suffix "2"
// as "1002 2", "1014" and the names after it as "1014 photo.bin"; the numbers a text takes
// are not part of it), or the text itself when it is none of them.
QString messageKey(const QString& text) {
    static const char* const kKeys[] = {"1002", "1003", "1004", "1005", "1006", "1007",
                                        "1010", "1011", "1012", "1013", "1014"};
    for (const char* key : kKeys) {
        const QString known =
            client::clientLanguage().getLang(QStringLiteral("Message"), QLatin1String(key));
        if (known.isEmpty()) continue;
        QString pattern = QRegularExpression::escape(known);
        pattern.replace(QRegularExpression(QStringLiteral("\\\\%\\d")), QStringLiteral(".*?"));
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("^") + pattern + QStringLiteral("(.*)$"),
                               QRegularExpression::DotMatchesEverythingOption)
                .match(text);
        if (!match.hasMatch()) continue;
        const QString rest = match.captured(match.lastCapturedIndex()).trimmed();
        const QString id = QString::fromLatin1(key);
        return rest.isEmpty() || id == u"1012" ? id : id + u' ' + rest;
    }
    return text;
}

// What the guest is told of a good end, per conversation.
QString successKey(Conversation c) {
    switch (c) {
        case Conversation::upsave: return QStringLiteral("1007");
        case Conversation::downsave: return QStringLiteral("1004");
        default: return {};  // file transfers end silently when they went well
    }
}

std::string outcomeName(TransferOutcome outcome) {
    switch (outcome) {
        case TransferOutcome::completed: return "completed";
        case TransferOutcome::failed: return "failed";
        case TransferOutcome::cancelled: return "cancelled";
        case TransferOutcome::noConnection: return "noConnection";
        case TransferOutcome::writeFailed: return "writeFailed";
        case TransferOutcome::brokenOff: return "brokenOff";
        case TransferOutcome::notOnServer: return "notOnServer";
    }
    return "?";
}

// What a transfer row may end with: its outcome and the guest's first word about it ("-"
// for none). A kill after the last frame lands before or after the last answer.
std::set<std::string> toldFor(const Row& row) {
    const Conversation c = row.conversation;
    // The word of a transfer that ended early, and of one that went well.
    const std::string cut = c == Conversation::upsave     ? "1002 2"
                            : c == Conversation::downsave ? "1006"
                                                          : "1013";
    const std::string good = successKey(c).isEmpty() ? "-" : successKey(c).toStdString();
    switch (row.fault) {
        case Fault::engineGone:
            return {"noConnection " + (c == Conversation::upsave     ? std::string("1002 2")
                                       : c == Conversation::downsave ? std::string("1006")
                                                                     : std::string("1010"))};
        case Fault::killedHalfway:
        case Fault::stopped: return {"brokenOff " + cut};
        case Fault::killedAfterLast: return {"completed " + good, "brokenOff " + cut};
        case Fault::localWriteFails:
            return {"writeFailed " + std::string(c == Conversation::userdown ? "1012" : "1005 1")};
        case Fault::storageMissing:
            // Uploads make the folder again; a download has nothing to bring.
            if (c == Conversation::userdown) return {"notOnServer 1014 photo.bin"};
            if (c == Conversation::downsave) return {"failed 1006"};
            return {"completed " + good};
        case Fault::secondRequest:
        case Fault::secondWhileWaiting: return {"completed " + good};
    }
    return {};
}

class RecordingEvents : public client::SessionEvents {
public:
    void notify(const QString& text) override { messages.push_back(messageKey(text)); }
    std::vector<QString> messages;
};

class TransferFaults : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(client::clientLanguage().inputLanguage(
            QStringLiteral(LANGUAGE_FOLDER "/English.lng")));
        ASSERT_TRUE(engine_.start());
        // Logged in as our client logs in: with a login key, so the engine's answers of the
        // extension are part of every row.
        ASSERT_EQ(request(std::string("userreg|ALICE|") + kPassword, 10000), "userregok");
        ASSERT_EQ(request(std::string("userlogin|ALICE|") + kPassword + "|" +
                              key_.offerField().toStdString(),
                          10000),
                  "userloginok|rvzkey1");
        disk_ = engine_.storageRoot() + "ALICE/Disk";
        saves_ = engine_.storageRoot() + "ALICE/Save";
        staging_ = engine_.storageRoot() + ".staging";
        fs::create_directories(saves_);
        makeCafePc();
        if (isTransfer(row().conversation)) openSession();
    }

    void TearDown() override {
        if (stopped_) kill(engine_.pid(), SIGCONT);
        if (session_) {
            session_->disconnect();
            session_->close();
            session_.reset();
            pumpEvents(20);
        }
    }

    const Row& row() const { return GetParam(); }

    // The café PC: game 12 installed on D: with its saves below it, the game database and
    // the tables that map D: to a scratch folder.
    void makeCafePc() {
        fs::create_directories(program_ / "Data");
        fs::copy_file(std::string(SAVES_FIXTURES) + "/ZarUdaVuru.mdb",
                      program_ / "Data/ZarUdaVuru.mdb");
        writeFile(program_ / "Data/Client.ini",
                  "[PCGroup]\r\n" + client::computerName().toStdString() +
                      "=CAFE\r\n[GroupDisk]\r\nCAFE=GAMES|\r\n");
        writeFile(program_ / "Data/Vdisk.ini",
                  "[VDISKGAMES]\r\nLODRIVE=D\r\nREDRIVE=" + driveD_.path() + "\r\n");
        writeFile(program_ / "Data/GameSave.ini", "[12]\r\nIDCSavePath=Save\\*.sav\r\n");
    }

    std::string gameSaves() const { return driveD_ / "Games/Alpha/Save"; }
    std::string archive() const { return program_ / "SaveTmp.zip"; }
    std::string downloads() const { return pc_ / "downloads"; }

    void openSession() {
        client::ClientSettings settings;
        settings.serverAddress = QStringLiteral("127.0.0.1");
        settings.messageTitle = QStringLiteral("Personal disk");
        settings.programFolder = clientPath(program_.path());
        settings.gameDbConnection =
            QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") +
            clientPath(program_.path()) + QStringLiteral("\\Data\\ZarUdaVuru.mdb");
        session_ = std::make_unique<client::ClientSession>(settings, QStringLiteral("ALICE"),
                                                           events_);
        session_->setFreeSpace(512);
        session_->setLoginKey(key_);
        ASSERT_TRUE(session_->open(11437));
        gameSaves_ = new client::GameSaves(*session_);
        QObject::connect(session_->listener(), &client::EventSocket::connectionRequest,
                         session_.get(), [this] { ++connections_; });
        QObject::connect(session_.get(), &client::ClientSession::transferStarted,
                         session_.get(), [this](TransferKind kind) {
                             started_.push_back(kind);
                             if (onStarted_) std::exchange(onStarted_, nullptr)();
                         });
        QObject::connect(session_.get(), &client::ClientSession::transferFinished,
                         session_.get(), [this](TransferKind kind, TransferOutcome outcome,
                                                const QString& detail) {
                             finished_.push_back({kind, outcome, detail});
                         });
    }

    void stopEngine() {
        ASSERT_EQ(kill(engine_.pid(), SIGSTOP), 0);
        stopped_ = true;
    }
    void resumeEngine() {
        ASSERT_EQ(kill(engine_.pid(), SIGCONT), 0);
        stopped_ = false;
    }

    // A game-save backup handed over by a second client process, as "Disk.dll UPSAVE|12"
    // does (which goes on whether or not its bytes went out); true once the listener has
    // seen its connection.
    bool handOverBackup() {
        const int before = connections_;
        std::thread second([] {
            client::sendLocalSaveRequest(
                client::localSaveRequest(client::SaveRequest::Backup, kGame));
        });
        const bool seen = waitUntil([&] { return connections_ > before; }, 10000);
        second.join();
        pumpEvents(100);  // the hand-over's text is read once the second process closed
        return seen;
    }

    // Runs ravizo-cli with `arguments` after the options; its exit status, -1 when it did
    // not end within a minute.
    int runCli(const QStringList& arguments) {
        QProcess cli;
        cli.setProgram(QStringLiteral(RAVIZO_CLI));
        cli.setArguments(cliOptions() + arguments);
        cli.start();
        if (!cli.waitForFinished(60000)) {
            cli.kill();
            cli.waitForFinished();
            return -1;
        }
        cliErrors_ += cli.readAllStandardError();
        return cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    }

    QStringList cliOptions() {
        return {"-s", "127.0.0.1", "-u", "ALICE", "-p", QString::fromStdString(passwordFile()),
                "-q"};
    }

    std::string passwordFile() {
        const std::string file = pc_ / "password";
        if (!fs::exists(file)) writeFile(file, std::string(kPassword) + "\n");
        return file;
    }

    std::optional<FinishedTransfer> nextFinished(int timeoutMs) {
        if (!waitUntil([&] { return finished_.size() > taken_; }, timeoutMs)) return std::nullopt;
        return finished_[taken_++];
    }

    void runTransferRow();
    void runCommandRow();

    EngineProcess engine_{kSettings};
    const client::LoginKey key_ = client::LoginKey::fresh();
    TempDir pc_;
    TempDir program_;
    TempDir driveD_;
    std::string disk_, saves_, staging_;
    RecordingEvents events_;
    std::unique_ptr<client::ClientSession> session_;
    client::GameSaves* gameSaves_ = nullptr;
    std::vector<TransferKind> started_;
    std::vector<FinishedTransfer> finished_;
    std::size_t taken_ = 0;
    int connections_ = 0;
    bool stopped_ = false;
    std::function<void()> onStarted_;
    QByteArray cliErrors_;
};

// What each side holds before the row, and after a good end.
struct Holdings {
    Tree serverBefore, serverAfter;  // the user's Disk folder, or the Save folder unpacked
    Tree pcBefore, pcAfter;          // the download folder or the game's save folder
};

// The Save folder with each archive unpacked (its entries below "<name>/"), so that two
// archives compare by the files they carry.
Tree unpackedSaves(const std::string& folder, const std::string& scratch) {
    Tree out;
    if (!fs::exists(folder)) return out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string into = scratch + "/" + name;
        fs::remove_all(into);
        if (!client::unzipTo(clientPath(into), clientPath(entry.path().string()))) {
            out[name] = "not an archive: " + digest(readFile(entry.path().string()));
            continue;
        }
        for (const auto& [file, bytes] : treeOf(into)) out[name + "/" + file] = bytes;
    }
    return out;
}

void TransferFaults::runTransferRow() {
    const Row& r = row();
    const Conversation c = r.conversation;
    const bool big = r.fault == Fault::killedHalfway || r.fault == Fault::stopped ||
                     r.fault == Fault::killedAfterLast || r.fault == Fault::secondRequest;
    const std::string fresh = randomBytes(big ? kBig : 70000, 1);
    const std::string previous = "the previous version";
    TempDir unpack;
    auto serverNow = [&] {
        return isSave(c) ? unpackedSaves(saves_, unpack.path()) : treeOf(disk_);
    };
    auto pcNow = [&] { return isSave(c) ? treeOf(gameSaves()) : treeOf(downloads()); };

    // The previous version on each side, the new one at its source.
    Holdings h;
    const std::string source = pc_ / "photo.bin";
    switch (c) {
        case Conversation::userup:
            writeFile(source, fresh);
            writeFile(disk_ + "/photo.bin", previous);
            h.serverAfter = {{"photo.bin", digest(fresh)}};
            break;
        case Conversation::userdown:
            writeFile(disk_ + "/photo.bin", fresh);
            writeFile(downloads() + "/photo.bin", previous);
            h.pcAfter = {{"photo.bin", digest(fresh)}};
            break;
        case Conversation::upsave: {
            TempDir old;
            writeFile(old / "slot1.sav", previous);
            ASSERT_TRUE(client::zipFiles(clientPath(old.path()), {clientPath(old / "slot1.sav")},
                                         clientPath(saves_ + "/12.zip")));
            writeFile(gameSaves() + "/slot1.sav", fresh);
            h.serverAfter = {{"12.zip/slot1.sav", digest(fresh)}};
            break;
        }
        case Conversation::downsave: {
            TempDir now;
            writeFile(now / "slot1.sav", fresh);
            ASSERT_TRUE(client::zipFiles(clientPath(now.path()), {clientPath(now / "slot1.sav")},
                                         clientPath(saves_ + "/12.zip")));
            writeFile(gameSaves() + "/slot1.sav", previous);
            h.pcAfter = {{"slot1.sav", digest(fresh)}};
            break;
        }
        default: FAIL();
    }
    const bool second = r.fault == Fault::secondRequest || r.fault == Fault::secondWhileWaiting;
    // What the handed-over backup packs.
    if (second && !isSave(c)) writeFile(gameSaves() + "/slot1.sav", "the second request's save");
    if (r.fault == Fault::storageMissing) fs::remove_all(isSave(c) ? saves_ : disk_);
    if (r.fault == Fault::localWriteFails) {
        // The name the arrival is renamed to is a folder that is not empty.
        const std::string blocked = c == Conversation::userdown ? downloads() + "/photo.bin"
                                                                : archive();
        fs::remove_all(blocked);
        writeFile(blocked + "/keep", "keep");
    }
    h.serverBefore = serverNow();
    h.pcBefore = pcNow();
    if (h.serverAfter.empty()) h.serverAfter = h.serverBefore;
    // A download whose source is gone from the server has nothing true to deliver.
    if (h.pcAfter.empty() || (r.fault == Fault::storageMissing && !isUpload(c)))
        h.pcAfter = h.pcBefore;
    auto holderNow = [&] { return isUpload(c) ? serverNow() : pcNow(); };
    const Tree& holderBefore = isUpload(c) ? h.serverBefore : h.pcBefore;
    const Tree& holderAfter = isUpload(c) ? h.serverAfter : h.pcAfter;
    const Tree programBefore = treeOf(program_.path());

    // Where the bytes in transit show: the engine's staging folder for uploads, beside
    // the PC's target for downloads.
    auto bytesMoved = [&]() -> std::uintmax_t {
        if (isUpload(c)) return largestFileIn(staging_);
        if (c == Conversation::userdown) return largestFileIn(downloads(), "photo.bin");
        return largestFileIn(program_.path());
    };

    if (r.fault == Fault::engineGone) {
        engine_.stop();
        session_->setConnectWithinMs(3000);  // the same deadline path, sooner
    }
    if (r.fault == Fault::secondRequest) onStarted_ = [this] { stopEngine(); };
    if (r.fault == Fault::secondWhileWaiting) stopEngine();

    auto ask = [&] {
        switch (c) {
            case Conversation::userup: return session_->uploadPicked(clientPath(source));
            case Conversation::userdown:
                fs::create_directories(downloads());
                return session_->requestDownload({QStringLiteral("photo.bin")},
                                                 clientPath(downloads()) + u'\\');
            case Conversation::upsave: gameSaves_->backup(kGame); break;
            case Conversation::downsave: gameSaves_->restore(kGame); break;
            default: break;
        }
        return session_->pending().kind != TransferKind::none || !started_.empty() ||
               !finished_.empty();
    };
    ASSERT_TRUE(ask()) << "the request did not go out";

    bool endedWhileStopped = false;
    switch (r.fault) {
        case Fault::killedHalfway:
        case Fault::stopped: {
            ASSERT_TRUE(waitUntil([&] { return bytesMoved() >= kBytesMovedBeforeFault ||
                                               !finished_.empty(); }, 60000));
            ASSERT_TRUE(finished_.empty()) << "ended before the fault could land";
            if (r.fault == Fault::killedHalfway) {
                engine_.stop();
                break;
            }
            QElapsedTimer stoppedFor;
            stoppedFor.start();
            stopEngine();
            // Every wait of the client ends long before the engine comes back.
            endedWhileStopped = waitUntil([&] { return !finished_.empty(); }, kStoppedMs);
            pumpEvents(std::max<int>(0, kStoppedMs - stoppedFor.elapsed()));
            resumeEngine();
            break;
        }
        case Fault::killedAfterLast: {
            // Uploads: the engine holds every byte, staged or stored (an archive is a little
            // larger than its file); downloads: the PC does.
            const std::uintmax_t all =
                c == Conversation::downsave ? fs::file_size(saves_ + "/12.zip") : fresh.size();
            ASSERT_TRUE(waitUntil(
                [&] {
                    return bytesMoved() >= all || !finished_.empty() || holderNow() == holderAfter;
                },
                60000));
            engine_.stop();
            break;
        }
        case Fault::secondRequest:
            ASSERT_TRUE(waitUntil([&] { return stopped_; }, 60000));
            EXPECT_TRUE(handOverBackup());
            resumeEngine();
            break;
        case Fault::secondWhileWaiting:
            EXPECT_TRUE(handOverBackup());
            resumeEngine();
            break;
        default: break;
    }

    const std::optional<FinishedTransfer> done = nextFinished(60000);
    ASSERT_TRUE(done.has_value()) << "the transfer never ended";
    const bool completed = done->completed();
    if (r.fault == Fault::stopped) {
        EXPECT_TRUE(endedWhileStopped) << "a wait outlasted an engine stopped for 20 s";
        // Whatever the engine does once it runs again must not change what was told.
        pumpEvents(6000);
    }
    // Words about the first transfer: none for a file transfer that went well.
    const std::size_t firstWords = completed && successKey(c).isEmpty() ? 0 : 1;
    if (second) {
        // A queued backup runs after the first transfer and ends with its word; a refused
        // one is told.
        waitUntil(
            [&] {
                return events_.messages.size() > firstWords && !session_->transferRunning() &&
                       session_->pending().kind == TransferKind::none;
            },
            10000);
    }

    // What the guest was told: the outcome and the first word about it, exactly.
    std::string told = outcomeName(done->outcome) + " ";
    if (firstWords == 0)
        told += "-";
    else
        told += events_.messages.empty() ? "nothing" : events_.messages.front().toStdString();
    const std::set<std::string> expected = toldFor(r);
    EXPECT_TRUE(expected.contains(told))
        << "told " << told << ", expected " << ::testing::PrintToString(expected);
    if (completed && successKey(c).isEmpty() && !second) {
        EXPECT_TRUE(events_.messages.empty()) << events_.messages.front().toStdString();
    }
    // Told success: the holder has the new bytes; anything else: the previous version,
    // nothing half-written. A kill after the last frame may land between the engine's
    // storing and its answer: told "cut off" while it holds the new version, which is the
    // safe side of the truth (the guest sends again), never a half of either.
    const Tree held = holderNow();
    if (completed) {
        EXPECT_EQ(held, holderAfter);
    } else if (!(r.fault == Fault::killedAfterLast && isUpload(c) && held == holderAfter)) {
        EXPECT_EQ(held, holderBefore);
    }
    // The side that only sends holds what it held.
    if (isUpload(c) && !second) {
        EXPECT_EQ(pcNow(), h.pcBefore);
    }
    if (!isUpload(c)) {
        EXPECT_EQ(serverNow(), h.serverBefore);
    }
    if (!second) {
        EXPECT_EQ(treeOf(program_.path()), programBefore) << "something was left behind";
    }
    EXPECT_EQ(largestFileIn(downloads(), "photo.bin"), 0u) << "a partial download was left";

    if (second) {
        // The hand-over waited for the first transfer, then ran: a second backup told and
        // stored.
        ASSERT_GT(events_.messages.size(), firstWords)
            << "the second request was dropped without a word";
        EXPECT_EQ(events_.messages[firstWords], QStringLiteral("1007"));
        const Tree stored = unpackedSaves(saves_, unpack.path());
        ASSERT_TRUE(stored.contains("12.zip/slot1.sav"));
        EXPECT_EQ(stored.at("12.zip/slot1.sav"), digest(readFile(gameSaves() + "/slot1.sav")));
    }
    EXPECT_EQ(session_->pending().kind, TransferKind::none);
    EXPECT_FALSE(session_->transferRunning());

    if (r.fault == Fault::stopped || r.fault == Fault::killedHalfway) {
        // The session goes on: the same request against a running engine ends well.
        if (r.fault == Fault::killedHalfway) {
            ASSERT_TRUE(engine_.start());
            ASSERT_EQ(request(std::string("userlogin|ALICE|") + kPassword), "userloginok");
        }
        events_.messages.clear();
        ASSERT_TRUE(ask());
        const std::optional<FinishedTransfer> again = nextFinished(60000);
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(again->completed());
        EXPECT_EQ(holderNow(), holderAfter);
    }
}

void TransferFaults::runCommandRow() {
    const Row& r = row();
    const bool remove = r.conversation == Conversation::remove;
    writeFile(disk_ + "/old.txt", "stays until deleted");
    writeFile(disk_ + "/other.txt", "another file");
    if (r.fault == Fault::storageMissing) fs::remove_all(disk_);
    const Tree before = treeOf(disk_);
    const QString name = QStringLiteral("新文件夹");
    Tree after = before;
    if (remove)
        after.erase("old.txt");
    else
        after[name.toStdString()] = "folder";
    const QStringList command = remove ? QStringList{"rm", "/old.txt"}
                                       : QStringList{"mkdir", "/" + name};

    switch (r.fault) {
        case Fault::engineGone: {
            engine_.stop();
            EXPECT_EQ(runCli(command), 4) << cliErrors_.toStdString();
            EXPECT_EQ(treeOf(disk_), before);
            break;
        }
        case Fault::stopped: {
            stopEngine();
            EXPECT_EQ(runCli(command), 4) << cliErrors_.toStdString();
            pumpEvents(std::max(0, kStoppedMs - 5000));
            resumeEngine();
            // Late answers to a script that has gone change nothing.
            ASSERT_TRUE(request("diskinfo").has_value());
            EXPECT_EQ(treeOf(disk_), before);
            EXPECT_EQ(runCli(command), 0) << cliErrors_.toStdString();
            EXPECT_EQ(treeOf(disk_), after);
            break;
        }
        case Fault::storageMissing: {
            // Nothing to delete: "no such remote item"; a folder: made with its parent.
            EXPECT_EQ(runCli(command), remove ? 11 : 0) << cliErrors_.toStdString();
            EXPECT_EQ(treeOf(disk_), remove ? before : after);
            break;
        }
        case Fault::secondRequest: {
            // A second command of the same PC at the same time: each told its own truth.
            writeFile(disk_ + "/second.txt", "second");
            const QStringList secondCommand =
                remove ? QStringList{"rm", "/second.txt"} : QStringList{"mkdir", "/第二个"};
            QProcess first, other;
            first.start(QStringLiteral(RAVIZO_CLI), cliOptions() + command);
            other.start(QStringLiteral(RAVIZO_CLI), cliOptions() + secondCommand);
            ASSERT_TRUE(first.waitForFinished(60000) && other.waitForFinished(60000));
            EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
            EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
            Tree both = after;
            if (remove)
                both.erase("second.txt");
            else
                both["second.txt"] = "second", both["第二个"] = "folder";
            EXPECT_EQ(treeOf(disk_), both);
            break;
        }
        default: FAIL() << "no such row";
    }
}

TEST_P(TransferFaults, ToldTheTruthAndHoldsWholeVersions) {
    if (isTransfer(row().conversation))
        runTransferRow();
    else
        runCommandRow();
}

std::vector<Row> rows() {
    std::vector<Row> out;
    for (Conversation c : {Conversation::userup, Conversation::userdown, Conversation::upsave,
                           Conversation::downsave}) {
        for (Fault f : {Fault::engineGone, Fault::killedHalfway, Fault::killedAfterLast,
                        Fault::stopped, Fault::localWriteFails, Fault::storageMissing,
                        Fault::secondRequest}) {
            // An upload writes nothing on the PC.
            if (f == Fault::localWriteFails && isUpload(c)) continue;
            out.push_back({c, f});
        }
    }
    // The hand-over taken for the engine's connection while a download waits for it.
    out.push_back({Conversation::userdown, Fault::secondWhileWaiting});
    for (Conversation c : {Conversation::remove, Conversation::newFolder}) {
        // A command is one datagram answered once the engine acted on it, so there is no
        // half-way and no point after a last frame; the PC writes nothing.
        for (Fault f : {Fault::engineGone, Fault::stopped, Fault::storageMissing,
                        Fault::secondRequest})
            out.push_back({c, f});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, TransferFaults, ::testing::ValuesIn(rows()),
                         [](const ::testing::TestParamInfo<Row>& row) {
                             return conversationName(row.param.conversation) + "_" +
                                    faultName(row.param.fault);
                         });

}  // namespace
}  // namespace ravizo::testing
