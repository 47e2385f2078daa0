// The conversations against a stand-in engine that plays the engine's side byte by byte on
// a thread of its own, so a test sees exactly what the client sends and decides when each
// acknowledgement goes back.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QToolButton>
#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <unistd.h>
#include <cstdio>

#include "client/net/clientsettings.h"
#include "client/net/eventsocket.h"
#include "client_side.h"
#include "common/codec.h"
#include "common/fields.h"
#include "common/frames.h"
#include "common/net.h"
#include "qt_gtest.h"
#include "qtwait.h"
#include "support/temp_dir.h"
#include "support/transfer_client.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;
using client::TransferKind;

bool writeFileIfPossible(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}
using client::TransferOutcome;
using frames::FrameReader;

// A stand-in engine's wait for the test thread, which ends even when the test failed first.
void waitForFlag(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// `count` acknowledgements in one message, as a peer that answers far ahead sends them.
std::string answersAhead(std::size_t count) {
    std::string answers;
    for (std::size_t i = 0; i < count; ++i) answers += frames::kAck;
    return answers;
}

// Connects to the client's listener from 127.0.0.1 and runs `script` on the connection on a
// thread of its own.
class StandInEngine {
public:
    explicit StandInEngine(std::function<void(const net::TcpStream&)> script)
        : thread_([this, script = std::move(script)] {
              auto stream = net::TcpStream::connect({net::kLoopback, frames::kTransferPort}, 2000);
              connected_ = stream.has_value();
              if (stream) script(*stream);
              done_ = true;
          }) {}
    ~StandInEngine() { thread_.join(); }
    StandInEngine(const StandInEngine&) = delete;
    StandInEngine& operator=(const StandInEngine&) = delete;

    bool connected() const { return connected_; }
    bool done() const { return done_; }

private:
    std::atomic<bool> connected_{false};
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// One file as the stand-in received it.
struct Received {
    std::vector<std::size_t> frameSizes;
    std::string bytes;
};

class ConversationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(client_.listening()); }

    // A pending upload of `files` (name below the base -> bytes; no bytes: not on disk).
    void pendUpload(const std::vector<std::pair<std::string, std::optional<std::string>>>& files) {
        QStringList list;
        for (const auto& [name, bytes] : files) {
            if (bytes) writeFile(base_ / name, *bytes);
            list.append(clientPath(base_ / name));
        }
        ASSERT_TRUE(client_.session().requestUpload(clientPath(base_.path()) + u'\\', list,
                                                    QStringLiteral("\\")));
    }

    void pendDownload(const std::string& target, const QStringList& selected = {"x"},
                      const QStringList& folders = {}) {
        ASSERT_TRUE(client_.session().requestDownload(selected, clientPath(target), folders));
    }

    bool nothingPending() { return client_.session().pending().kind == TransferKind::none; }

    ClientSide client_;
    TempDir base_;
};

TEST_F(ConversationTest, AnUploadSendsTheListThenEveryFileInOkSafeFrames) {
    const std::string big = patternBytes(51202, "ok");
    pendUpload({{"a.bin", big}, {"子/空.txt", ""}, {"two.txt", "ok"}, {"missing.txt", {}}});
    std::string listText;
    std::vector<Received> files;
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        if (reader.read(frames::kMaxListPayload) != FrameReader::Status::frame) return;
        listText = unpackText(reader.payload()).value_or("(not packed)");
        frames::send(stream, frames::kAck);
        for (std::size_t i = 0; i < splitList(listText).size(); ++i) {
            Received& file = files.emplace_back();
            for (;;) {
                if (reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame) return;
                if (reader.payload() == frames::kEndPayload) break;
                file.frameSizes.push_back(reader.payload().size());
                file.bytes += reader.payload();
                frames::send(stream, frames::kAck);
            }
            frames::send(stream, frames::kAck);
        }
    });
    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->kind, TransferKind::fileUpload);
    EXPECT_TRUE(done->completed());
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));

    EXPECT_EQ(listText, "a.bin*子\\空.txt*two.txt*missing.txt");
    ASSERT_EQ(files.size(), 4u);
    // No data frame is ever exactly "ok": the last 2 bytes travel with a shorter chunk
    // before them.
    EXPECT_EQ(files[0].frameSizes, (std::vector<std::size_t>{51199, 3}));
    EXPECT_EQ(files[0].bytes, big);
    EXPECT_TRUE(files[1].frameSizes.empty());
    EXPECT_EQ(files[2].frameSizes, (std::vector<std::size_t>{1, 1}));
    EXPECT_EQ(files[2].bytes, "ok");
    EXPECT_TRUE(files[3].frameSizes.empty());  // unreadable: an empty file
    EXPECT_TRUE(nothingPending());
}

// Answers that come before a frame is through (the engine answers once a length is in) make
// the client queue frames faster than the connection takes them: what it queued stays intact.
TEST_F(ConversationTest, AnUploadAnsweredAheadStillSendsEveryByteIntact) {
    const std::size_t frames = 640;
    const std::string big = patternBytes(frames * frames::kMaxDataPayload);
    pendUpload({{"a.bin", big}, {"b.bin", "second"}});
    std::string received, second;
    bool whole = false;
    std::atomic<bool> answered{false}, looked{false};
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        if (reader.read(frames::kMaxListPayload) != FrameReader::Status::frame) return;
        // The list and every data frame of the first file answered before any of it is read.
        if (!frames::send(stream, answersAhead(frames + 1))) return;
        answered = true;
        waitForFlag(looked);
        for (;;) {
            if (reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame) return;
            if (reader.payload() == frames::kEndPayload) break;
            received += reader.payload();
        }
        if (!frames::send(stream, frames::kAck) ||
            reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame)
            return;
        second = reader.payload();
        whole = frames::send(stream, frames::kAck) &&
                reader.read(frames::kMaxDataPayload) == FrameReader::Status::frame &&
                reader.payload() == frames::kEndPayload && frames::send(stream, frames::kAck);
    });
    // While the stand-in reads nothing, the answers it gave ahead must not pile up one
    // frame each in the client's memory: at most a few frames wait beside the system's own
    // buffers.
    ASSERT_TRUE(waitUntil([&] { return answered.load(); }));
    qint64 mostQueued = 0;
    waitUntil([&] {
        for (const auto* socket : client_.session().findChildren<client::EventSocket*>())
            mostQueued = std::max(mostQueued, socket->bytesToWrite());
        return false;
    }, 800);
    looked = true;
    EXPECT_LE(mostQueued, qint64{3 * (4 + frames::kMaxDataPayload)});
    const auto done = client_.nextFinished(60000);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->completed());
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_TRUE(whole);
    EXPECT_EQ(received.size(), big.size());
    EXPECT_TRUE(received == big) << "the bytes of the first file changed on the way";
    EXPECT_EQ(second, "second");
}

TEST_F(ConversationTest, AnEngineThatClosesWithFramesUnsentEndsTheUploadAsBrokenOff) {
    // Many answers at once, then the close: the next writes meet it, which ends the
    // conversation in the middle of sending.
    pendUpload({{"a.bin", patternBytes(640 * frames::kMaxDataPayload)}});
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        if (reader.read(frames::kMaxListPayload) != FrameReader::Status::frame) return;
        frames::send(stream, answersAhead(641));
    });
    const auto done = client_.nextFinished(30000);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->outcome, TransferOutcome::brokenOff);
    EXPECT_TRUE(client_.mainWindow().isEnabled());
}

// The answer to the last end frame is the engine's word that it holds the files: a close
// in its place (an engine that could not store the last file) is an upload that broke off
// with nothing confirmed.
TEST_F(ConversationTest, AnUploadWhoseLastEndFrameIsNotAnsweredFails) {
    pendUpload({{"a.bin", "contents"}});
    bool endFrameIn = false;
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        if (reader.read(frames::kMaxListPayload) != FrameReader::Status::frame) return;
        frames::send(stream, frames::kAck);
        if (reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame) return;
        frames::send(stream, frames::kAck);
        endFrameIn = reader.read(frames::kMaxDataPayload) == FrameReader::Status::frame &&
                     reader.payload() == frames::kEndPayload;
    });
    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->outcome, TransferOutcome::brokenOff);
    EXPECT_TRUE(done->detail.startsWith("0|1|")) << done->detail.toStdString();
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_TRUE(endFrameIn);
}

// A backup's end frame gets no answer: only the engine's close after it says the archive
// was kept. An engine that stops answering there has told nothing.
TEST_F(ConversationTest, ABackupWhoseEndFrameIsFollowedByNoCloseBreaksOff) {
    TempDir program;
    client::ClientSettings settings = client_.settings();
    settings.programFolder = clientPath(program.path());
    client_.restart(settings);
    writeFile(program / "SaveTmp.zip", patternBytes(70000, "PK"));
    ASSERT_TRUE(client_.session().requestSaveBackup(12));
    std::atomic<bool> endFrameIn{false}, outcomeSeen{false};
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        frames::send(stream, frames::kAck);
        while (reader.read(frames::kMaxDataPayload) == FrameReader::Status::frame) {
            if (reader.payload() == frames::kEndPayload) {
                endFrameIn = true;
                break;
            }
            frames::send(stream, frames::kAck);
        }
        waitForFlag(outcomeSeen);  // held open, as by an engine that was stopped
    });
    const auto done = client_.nextFinished(20000);
    outcomeSeen = true;
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(endFrameIn);
    EXPECT_EQ(done->kind, TransferKind::saveBackup);
    EXPECT_EQ(done->outcome, TransferOutcome::brokenOff);
}

TEST_F(ConversationTest, ClosingTheProgressWindowEndsTheUploadAfterTheCurrentChunk) {
    pendUpload({{"big.bin", patternBytes(3u << 20)}});
    std::atomic<bool> firstChunkIn{false}, closeClicked{false};
    std::string afterCancel = "(not read)";
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        if (reader.read(frames::kMaxListPayload) != FrameReader::Status::frame) return;
        frames::send(stream, frames::kAck);
        if (reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame) return;
        firstChunkIn = true;
        waitForFlag(closeClicked);
        frames::send(stream, frames::kAck);
        afterCancel = readUntilClosed(stream, 3000);
    });
    ASSERT_TRUE(waitUntil([&] { return firstChunkIn.load(); }));

    QWidget* window = ClientSide::progressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("上传进度"));
    // Less than 1 MiB has moved: the first-file text, no speed yet.
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
              QStringLiteral("文件[ 1/1   速度: ]"));
    EXPECT_FALSE(client_.mainWindow().isEnabled());
    window->findChild<QToolButton*>(QStringLiteral("closeButton"))->click();
    closeClicked = true;

    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->outcome, TransferOutcome::cancelled);
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_EQ(afterCancel, "");  // not one byte after the chunk that was on its way
    EXPECT_FALSE(client_.session().cancelRequested());
    EXPECT_TRUE(client_.mainWindow().isEnabled());
    EXPECT_EQ(ClientSide::progressWindow(), nullptr);
}

// Plays a download of `names` (each file's data is "data of " and its name) against the
// client; returns the acknowledgements the client sent, -1 when the conversation broke off
// or (without `ended`, which hears how it ended) did not complete.
int playDownload(ClientSide& client, const std::vector<std::string>& names,
                 std::optional<FinishedTransfer>* ended = nullptr) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : "*") + name;
    std::atomic<int> acks{0};
    bool broke = false, completed = false;
    {
        StandInEngine engine([&](const net::TcpStream& stream) {
            broke = true;
            if (!frames::send(stream, frames::makeFrame(packText(list))) ||
                !frames::receiveAck(stream))
                return;
            ++acks;
            for (const std::string& name : names) {
                if (!frames::send(stream, frames::makeFrame("data of " + name)) ||
                    !frames::receiveAck(stream) || !frames::send(stream, frames::kEndFrame) ||
                    !frames::receiveAck(stream))
                    return;
                acks += 2;
            }
            broke = false;
        });
        const auto done = client.nextFinished(10000);
        completed = done && (done->completed() || ended);
        if (ended) *ended = done;
        waitUntil([&] { return engine.done(); });
    }
    return broke || !completed ? -1 : acks.load();
}

TEST_F(ConversationTest, ADownloadWritesOnlyNamesInsideItsFolderAndAcknowledgesAll) {
    TempDir local;
    const std::string target = local / "target";
    fs::create_directories(target);
    // Selected as folders: those whose names all go nowhere came to nothing, untold.
    pendDownload(target, {"..", "深", "a", "C:", "etc", "plain.txt"},
                 {"..", "深", "a", "C:", "etc"});
    const std::vector<std::string> names = {"..\\evil.txt", "深\\更深\\good.txt",
                                            "a\\..\\..\\evil2.txt", "C:\\evil3.txt",
                                            "/etc/evil4.txt", "plain.txt"};
    EXPECT_EQ(playDownload(client_, names), 1 + 2 * static_cast<int>(names.size()));
    EXPECT_EQ(treeBelow(local.path()),
              (std::map<std::string, std::string>{
                  {"target", "folder"},
                  {"target/深", "folder"},
                  {"target/深/更深", "folder"},
                  {"target/深/更深/good.txt", "data of 深\\更深\\good.txt"},
                  {"target/etc", "folder"},
                  {"target/etc/evil4.txt", "data of /etc/evil4.txt"},
                  {"target/plain.txt", "data of plain.txt"},
              }));
}

// Only what the guest selected arrives: a listed name is kept when it is a selected item or
// lies below a selected folder; any other is taken in, acknowledged and written nowhere.
TEST_F(ConversationTest, ADownloadWritesOnlyNamesAtOrBelowTheSelection) {
    const struct {
        std::string name;
        std::string kept;  // the file below the target, "" when refused
    } cases[] = {
        {"ab\\x", "ab/x"},
        {"abc\\x", ""},  // "ab" is only a prefix of its folder
        {"ab.txt", ""},
        {"ab\\..\\abc\\y", ""},
        {"f.txt", "f.txt"},
        {"f.txt.bak", ""},
        {"dir\\sub\\y", "dir/sub/y"},
        {"dir/z", "dir/z"},
        {"other\\dir\\x", ""},  // a selected name deeper down is not the selection
        {"other", ""},
        {"\\dir\\w", "dir/w"},
    };
    TempDir local;
    pendDownload(local.path(), {"ab", "f.txt", "dir"});
    std::vector<std::string> names;
    std::map<std::string, std::string> expected;
    for (const auto& c : cases) {
        names.push_back(c.name);
        if (c.kept.empty()) continue;
        expected[c.kept] = "data of " + c.name;
        for (auto slash = c.kept.find('/'); slash != std::string::npos;
             slash = c.kept.find('/', slash + 1))
            expected[c.kept.substr(0, slash)] = "folder";
    }
    EXPECT_EQ(playDownload(client_, names), 1 + 2 * static_cast<int>(names.size()));
    EXPECT_EQ(treeBelow(local.path()), expected);
}

// The engine leaves out what it does not find: a selected file with no listed name at or
// below it was not on the server, and the guest hears which; a folder that came to nothing
// was empty. The rest is written as usual.
TEST_F(ConversationTest, ADownloadTellsTheSelectedFilesTheListLeftOut) {
    TempDir local;
    writeFile(local / "gone.txt", "the guest's own copy");
    pendDownload(local.path(), {"gone.txt", "f.txt", "empty", "ab", "a"}, {"empty", "ab"});
    std::optional<FinishedTransfer> ended;
    // "ab\\x" is not below the file "a".
    EXPECT_EQ(playDownload(client_, {"f.txt", "ab\\x"}, &ended), 5);
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->outcome, TransferOutcome::notOnServer);
    EXPECT_EQ(ended->detail, QStringLiteral("gone.txt*a*"));
    EXPECT_EQ(treeBelow(local.path()), (std::map<std::string, std::string>{
                                           {"gone.txt", "the guest's own copy"},
                                           {"f.txt", "data of f.txt"},
                                           {"ab", "folder"},
                                           {"ab/x", "data of ab\\x"},
                                       }));
    ASSERT_EQ(client_.messages.size(), 1u);
    EXPECT_EQ(client_.messages[0].text,
              QStringLiteral("选中的文件中有 2 个不在服务器上，没有下载：\ngone.txt\na"));
}

// A cancel ends a running download at once: the engine sees the connection close and the
// file under way leaves nothing behind.
TEST_F(ConversationTest, ACancelledDownloadLeavesNothingOfTheFileUnderWay) {
    TempDir local;
    pendDownload(local.path(), {"big.bin"});
    std::atomic<bool> frameAcked{false}, closed{false};
    StandInEngine engine([&](const net::TcpStream& stream) {
        if (!frames::send(stream, frames::makeFrame(packText("big.bin"))) ||
            !frames::receiveAck(stream) ||
            !frames::send(stream, frames::makeFrame(patternBytes(frames::kMaxDataPayload))) ||
            !frames::receiveAck(stream))
            return;
        frameAcked = true;
        closed = closedByPeer(stream, 3000);
    });
    ASSERT_TRUE(waitUntil([&] { return frameAcked.load(); }));
    client_.session().cancelTransfer();
    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->outcome, TransferOutcome::cancelled);
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_TRUE(closed);
    EXPECT_TRUE(treeBelow(local.path()).empty());
    EXPECT_EQ(ClientSide::progressWindow(), nullptr);
}

// A data frame is answered as soon as its length is in, so the engine's next frame travels
// while this one's payload arrives; the file still arrives whole.
TEST_F(ConversationTest, ADownloadAnswersADataFrameOnceItsLengthIsIn) {
    TempDir local;
    pendDownload(local.path(), {"f.bin"});
    const std::string data = patternBytes(frames::kMaxDataPayload);
    const std::string frame = frames::makeFrame(data);
    std::atomic<bool> answeredEarly{false};
    StandInEngine engine([&](const net::TcpStream& stream) {
        if (!frames::send(stream, frames::makeFrame(packText("f.bin"))) ||
            !frames::receiveAck(stream) || !frames::send(stream, frame.substr(0, 1000)))
            return;
        answeredEarly = frames::receiveAck(stream, 3000);
        if (frames::send(stream, frame.substr(1000)) &&
            (answeredEarly || frames::receiveAck(stream)) &&
            frames::send(stream, frames::kEndFrame))
            frames::receiveAck(stream);
    });
    const auto done = client_.nextFinished(15000);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->completed());
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_TRUE(answeredEarly);
    EXPECT_EQ(treeBelow(local.path()), (std::map<std::string, std::string>{{"f.bin", data}}));
}

TEST_F(ConversationTest, AnEmptyDownloadListShowsAndClosesTheWindowAfterItsAcknowledgement) {
    TempDir local;
    pendDownload(local.path(), {"x"}, {"x"});  // an empty folder
    bool acknowledged = false;
    StandInEngine engine([&](const net::TcpStream& stream) {
        acknowledged =
            frames::send(stream, frames::makeFrame(packText(""))) && frames::receiveAck(stream);
    });
    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->completed());
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_TRUE(acknowledged);
    EXPECT_TRUE(treeBelow(local.path()).empty());
    EXPECT_TRUE(nothingPending());
    EXPECT_EQ(ClientSide::progressWindow(), nullptr);
}

// The wait for a frame lasts 5,000 ms from its start: bytes that trickle in do not extend it.
TEST_F(ConversationTest, AFrameThatTricklesInStillTimesOutFiveSecondsAfterTheWaitBegan) {
    TempDir local;
    pendDownload(local.path());
    const std::string frame = frames::makeFrame(packText("a.txt"));
    std::atomic<bool> closedEarly{false};
    QElapsedTimer clock;
    clock.start();
    StandInEngine engine([&](const net::TcpStream& stream) {
        for (std::size_t i = 0; i + 1 < frame.size(); ++i) {
            if (!frames::send(stream, frame.substr(i, 1))) break;
            if (closedByPeer(stream, 700)) {
                closedEarly = clock.elapsed() < 4500;
                return;
            }
        }
    });
    const auto done = client_.nextFinished(15000);
    const qint64 elapsed = clock.elapsed();
    ASSERT_TRUE(done.has_value());
    EXPECT_FALSE(done->completed());
    EXPECT_GE(elapsed, 4900);
    EXPECT_LT(elapsed, 9000);
    EXPECT_FALSE(closedEarly);
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }, 10000));
}

TEST_F(ConversationTest, OnlyTheEngineRunsATransferAndOnlyOneAtATime) {
    client::ClientSettings settings = client_.settings();
    settings.serverAddress = QStringLiteral("127.0.0.2");
    client_.restart(settings);
    pendUpload({{"a.txt", "a"}});
    // From an address that is not the engine's: closed at once, the upload stays pending.
    bool refusedClosed = false;
    {
        StandInEngine stranger(
            [&](const net::TcpStream& stream) { refusedClosed = closedByPeer(stream, 2000); });
        ASSERT_TRUE(waitUntil([&] { return stranger.done(); }));
    }
    EXPECT_TRUE(refusedClosed);
    EXPECT_EQ(client_.transfersStarted, 0);
    EXPECT_EQ(client_.session().pending().uploadList.size(), 1);

    // From the engine (named by its host name): the upload runs; a second connection
    // meanwhile runs nothing and is closed (from this computer it may be a hand-over, whose
    // request is read first).
    settings.serverAddress = QStringLiteral("localhost");
    client_.restart(settings);
    pendUpload({{"a.txt", "a"}});
    std::atomic<bool> listIn{false}, secondDone{false};
    bool secondClosed = false;
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        if (reader.read(frames::kMaxListPayload) != FrameReader::Status::frame) return;
        frames::send(stream, frames::kAck);
        listIn = true;
        waitForFlag(secondDone);
        if (reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame) return;
        frames::send(stream, frames::kAck);
        if (reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame) return;
        frames::send(stream, frames::kAck);
    });
    ASSERT_TRUE(waitUntil([&] { return listIn.load() && client_.transfersStarted == 1; }));
    {
        StandInEngine second(
            [&](const net::TcpStream& stream) { secondClosed = closedByPeer(stream, 2000); });
        ASSERT_TRUE(waitUntil([&] { return second.done(); }));
    }
    secondDone = true;
    EXPECT_TRUE(secondClosed);
    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->completed());
    EXPECT_EQ(client_.transfersStarted, 1);
}

TEST_F(ConversationTest, WithNothingPendingALocalRequestGoesToItsHandler) {
    int handed = 0;
    QString peer;
    client::ClientSettings settings = client_.settings();
    settings.serverAddress = QStringLiteral("192.0.2.1");  // not this computer
    client_.restart(settings);
    QObject::connect(&client_.session(), &client::ClientSession::localConnectionOffered,
                     &client_.session(), [&](client::EventSocket& listener, qintptr) {
                         ++handed;
                         peer = listener.remoteHostIP();
                     });
    bool closed = false;
    {
        StandInEngine local([&](const net::TcpStream& stream) { closed = closedByPeer(stream, 2000); });
        ASSERT_TRUE(waitUntil([&] { return local.done(); }));
    }
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(peer, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(closed);  // the request was no save request: closed unanswered
    EXPECT_EQ(client_.transfersStarted, 0);
}

// A request whose connection never comes ends: the guest is told, and a later save
// backup's connection runs as the backup, never as the lost upload.
TEST_F(ConversationTest, APendingTransferWithoutItsConnectionEndsAndTheNextRequestGetsItsOwn) {
    TempDir program;
    client::ClientSettings settings = client_.settings();
    settings.programFolder = clientPath(program.path());
    client_.restart(settings);
    client_.session().setConnectWithinMs(300);
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "download" : "upload");
        client_.messages.clear();
        if (download)
            pendDownload(base_.path());
        else
            pendUpload({{"lost.txt", "x"}});
        // While one is pending no other request may take its connection.
        EXPECT_FALSE(client_.session().requestSaveBackup(12));
        const auto done = client_.nextFinished(5000);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->kind, download ? TransferKind::fileDownload : TransferKind::fileUpload);
        EXPECT_EQ(done->outcome, TransferOutcome::noConnection);
        EXPECT_TRUE(nothingPending());
        ASSERT_EQ(client_.messages.size(), 1u);
        EXPECT_EQ(client_.messages[0].text, QStringLiteral("服务器没有响应，传输已取消。"));
        EXPECT_EQ(client_.messages[0].title, QStringLiteral("个人磁盘"));
    }

    const std::string archive = patternBytes(70000, "PK");
    writeFile(program / "SaveTmp.zip", archive);
    client_.messages.clear();
    ASSERT_TRUE(client_.session().requestSaveBackup(12));
    std::string received;
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        frames::send(stream, frames::kAck);
        while (reader.read(frames::kMaxDataPayload) == FrameReader::Status::frame &&
               reader.payload() != frames::kEndPayload) {
            received += reader.payload();
            frames::send(stream, frames::kAck);
        }
    });
    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->kind, TransferKind::saveBackup);
    EXPECT_TRUE(done->completed());
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_EQ(received, archive);
    EXPECT_EQ(client_.messages.size(), 1u);  // the game saves' own "backed up"
    EXPECT_FALSE(fs::exists(program / "SaveTmp.zip"));
}

// A cancel (Ctrl+C in the command-line client) before the connection came ends the
// transfer at once; the connection that still comes runs nothing.
TEST_F(ConversationTest, ACancelBeforeTheConnectionEndsThePendingTransfer) {
    pendDownload(base_.path());
    client_.session().cancelTransfer();
    const auto done = client_.nextFinished(5000);
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->kind, TransferKind::fileDownload);
    EXPECT_EQ(done->outcome, TransferOutcome::cancelled);
    EXPECT_TRUE(nothingPending());
    bool closed = false;
    {
        StandInEngine late([&](const net::TcpStream& stream) { closed = closedByPeer(stream, 2000); });
        ASSERT_TRUE(waitUntil([&] { return late.done(); }));
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(client_.transfersStarted, 0);
}

// A file directly below "/" has the base "\", shorter than a Windows drive root.
TEST_F(ConversationTest, AFileDirectlyBelowTheRootUploads) {
    const std::string name = "/ravizo-root-upload-" + std::to_string(::getpid()) + ".txt";
    if (!writeFileIfPossible(name, "top")) GTEST_SKIP() << "/ is not writable here";
    std::string listText, bytes;
    ASSERT_TRUE(client_.session().uploadPicked(clientPath(name)));
    EXPECT_EQ(client_.session().pending().uploadBase, QStringLiteral("\\"));
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        if (reader.read(frames::kMaxListPayload) != FrameReader::Status::frame) return;
        listText = unpackText(reader.payload()).value_or("");
        frames::send(stream, frames::kAck);
        while (reader.read(frames::kMaxDataPayload) == FrameReader::Status::frame &&
               reader.payload() != frames::kEndPayload) {
            bytes += reader.payload();
            frames::send(stream, frames::kAck);
        }
        frames::send(stream, frames::kAck);
    });
    const auto done = client_.nextFinished(10000);
    fs::remove(name);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->completed());
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_EQ(listText, name.substr(1));
    EXPECT_EQ(bytes, "top");
}

// "*" separates the list and "\\" is a separator on the engine's side: such a name would
// move every later file onto another's name. Nothing is sent and the guest is told which.
TEST_F(ConversationTest, AnUploadHoldingANameTheListCannotCarrySendsNothing) {
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"star", "a*b.txt"},
        {"backslash", "a\\b.txt"},
        {"control character", "a\tb.txt"},
        {"bar", "a|b.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeFile(dir / "ok.txt", "fine");
        fs::create_directories(dir / "sub");
        writeFile(dir / ("sub/" + c.name), "bad");
        client_.messages.clear();
        for (const QString& picked : {clientPath(dir.path()), clientPath(dir / ("sub/" + c.name))}) {
            EXPECT_FALSE(client_.session().uploadPicked(picked));
            EXPECT_FALSE(client_.session().uploadDropped({picked}));
        }
        EXPECT_TRUE(nothingPending());
        ASSERT_EQ(client_.messages.size(), 4u);
        for (const ShownMessage& message : client_.messages)
            EXPECT_TRUE(message.text.endsWith(u'\n' + QString::fromStdString(dir / ("sub/" + c.name))))
                << message.text.toStdString();
        EXPECT_TRUE(client_.messages[0].text.startsWith(QStringLiteral("以下项目的名称含有")));
    }
}

// A file that cannot be written here ends the download: no temporary file stays, the
// engine sees the connection close, and the guest is told which file.
TEST_F(ConversationTest, ADownloadWhoseLocalWriteFailsEndsAndSaysSo) {
    const struct {
        const char* what;
        std::string name;
        std::function<void(const std::string& target)> prepare;
    } cases[] = {
        // Its folder cannot be made: a file stands where it would go.
        {"no folder", "blocker\\x.txt",
         [](const std::string& target) { writeFile(target + "/blocker", "a file"); }},
        // It cannot be renamed over its target: a folder with content stands there.
        {"no rename", "taken",
         [](const std::string& target) { writeFile(target + "/taken/inside", "keep"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir local;
        const std::string target = local / "target";
        fs::create_directories(target);
        c.prepare(target);
        const auto before = treeBelow(local.path());
        client_.messages.clear();
        pendDownload(target, {"blocker", "taken", "next.txt"});
        std::atomic<bool> closed{false};
        StandInEngine engine([&](const net::TcpStream& stream) {
            if (!frames::send(stream, frames::makeFrame(packText(c.name + "*next.txt"))) ||
                !frames::receiveAck(stream))
                return;
            for (int i = 0; i < 2; ++i) {
                if (!frames::send(stream, frames::makeFrame("data")) || !frames::receiveAck(stream))
                    break;
                if (!frames::send(stream, frames::kEndFrame) || !frames::receiveAck(stream)) break;
            }
            closed = closedByPeer(stream, 3000);
        });
        const auto done = client_.nextFinished(10000);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->kind, TransferKind::fileDownload);
        EXPECT_EQ(done->outcome, TransferOutcome::writeFailed);
        ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
        EXPECT_TRUE(closed);
        EXPECT_EQ(treeBelow(local.path()), before);  // nothing half-written, nothing next
        ASSERT_EQ(client_.messages.size(), 1u);
        EXPECT_TRUE(client_.messages[0].text.startsWith(QStringLiteral("无法写入下载的文件")));
        EXPECT_TRUE(client_.messages[0].text.contains(QStringLiteral("target/")));
        EXPECT_EQ(ClientSide::progressWindow(), nullptr);
    }
}

// A connection cut off once the conversation has begun ends as broken off, telling how much
// arrived whole: for a download the files in place (the one cut off leaves nothing), for an
// upload the files whose end the engine acknowledged.
TEST_F(ConversationTest, AConversationCutOffHalfWayTellsHowMuchArrivedWhole) {
    const std::string big = patternBytes(3 * frames::kMaxDataPayload);
    {
        SCOPED_TRACE("download");
        TempDir local;
        pendDownload(local.path(), {"a.txt", "b.bin"});
        StandInEngine engine([&](const net::TcpStream& stream) {
            if (!frames::send(stream, frames::makeFrame(packText("a.txt*b.bin"))) ||
                !frames::receiveAck(stream) || !frames::send(stream, frames::makeFrame("whole")) ||
                !frames::receiveAck(stream) || !frames::send(stream, frames::kEndFrame) ||
                !frames::receiveAck(stream) ||
                !frames::send(stream, frames::makeFrame(big.substr(0, frames::kMaxDataPayload))))
                return;
            frames::receiveAck(stream);  // then the engine is gone
        });
        const auto done = client_.nextFinished(10000);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->outcome, TransferOutcome::brokenOff);
        EXPECT_EQ(done->detail, QStringLiteral("1|2|5|-1"));
        EXPECT_EQ(treeBelow(local.path()),
                  (std::map<std::string, std::string>{{"a.txt", "whole"}}));
        ASSERT_EQ(client_.messages.size(), 1u);
        EXPECT_EQ(client_.messages[0].text, QStringLiteral("传输中断：2 个文件中有 1 个完整到达（5 B）。"));
        EXPECT_EQ(client_.messages[0].title, QStringLiteral("个人磁盘"));
        EXPECT_EQ(ClientSide::progressWindow(), nullptr);
    }
    {
        SCOPED_TRACE("upload");
        client_.messages.clear();
        pendUpload({{"a.txt", "whole"}, {"b.bin", big}});
        StandInEngine engine([&](const net::TcpStream& stream) {
            FrameReader reader(stream);
            if (reader.read(frames::kMaxListPayload) != FrameReader::Status::frame) return;
            frames::send(stream, frames::kAck);
            // a.txt whole and acknowledged, then one frame of b.bin.
            for (int frame = 0; frame < 3; ++frame) {
                if (reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame) return;
                frames::send(stream, frames::kAck);
            }
        });
        const auto done = client_.nextFinished(10000);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->outcome, TransferOutcome::brokenOff);
        EXPECT_EQ(done->detail, QStringLiteral("1|2|5|%1").arg(5 + big.size()));
        ASSERT_EQ(client_.messages.size(), 1u);
        EXPECT_EQ(client_.messages[0].text,
                  QStringLiteral("传输中断：2 个文件中有 1 个完整到达（5 B / 150 KB）。"));
    }
}

TEST(SortOpener, AHandOverIsToldFromTheEnginesFirstBytes) {
    using Opener = client::ClientSession::Opener;
    const std::string listLength("\x20\0\0\0", 4);
    const struct {
        TransferKind kind;
        std::string first;
        Opener expected;
    } cases[] = {
        {TransferKind::fileDownload, "", Opener::undecided},
        {TransferKind::fileDownload, "ups", Opener::undecided},
        {TransferKind::saveRestore, "downsave", Opener::undecided},
        {TransferKind::fileDownload, "upsave|12", Opener::handOver},
        {TransferKind::fileUpload, "downsave|7", Opener::handOver},
        {TransferKind::saveBackup, "upsave|", Opener::handOver},
        {TransferKind::fileUpload, "next", Opener::undecided},
        {TransferKind::fileUpload, "nextit", Opener::engine},
        {TransferKind::saveBackup, "nextit", Opener::engine},
        {TransferKind::saveRestore, "nofile", Opener::engine},
        {TransferKind::saveRestore, "123", Opener::engine},
        {TransferKind::fileDownload, listLength, Opener::engine},
        {TransferKind::fileDownload, listLength.substr(0, 3), Opener::undecided},
        // A list frame's length whose first byte is "u" or "d": the next byte tells.
        {TransferKind::fileDownload, std::string("u\0\0\0", 4), Opener::engine},
        {TransferKind::fileDownload, std::string("d\x01\0\0", 4), Opener::engine},
        // Neither: closed, the pending transfer left as it was.
        {TransferKind::fileDownload, std::string("\0\0\0\0", 4), Opener::stranger},
        {TransferKind::fileDownload, "GET / HTTP/1.1", Opener::stranger},
        {TransferKind::fileUpload, "hello!", Opener::stranger},
        {TransferKind::saveBackup, "uPsave|1", Opener::stranger},
        {TransferKind::saveRestore, "upsavex", Opener::stranger},
        {TransferKind::saveRestore, "x", Opener::stranger},
        {TransferKind::none, "nextit", Opener::stranger},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client::ClientSession::sortOpener(
                      QByteArrayView(c.first.data(), static_cast<qsizetype>(c.first.size())),
                      c.kind),
                  c.expected)
            << c.first << " for kind " << static_cast<int>(c.kind);
}

// With the engine on this computer, a connection from it that is neither the engine's nor a
// hand-over is closed; the pending download, its deadline included, goes on for the engine.
TEST_F(ConversationTest, AStrangerFromThisComputerLeavesThePendingTransferAsItWas) {
    TempDir local;
    pendDownload(local.path(), {"a.txt"});
    bool closed = false;
    {
        StandInEngine stranger([&](const net::TcpStream& stream) {
            frames::send(stream, "GET / HTTP/1.1\r\n\r\n");
            closed = closedByPeer(stream, 3000);
        });
        ASSERT_TRUE(waitUntil([&] { return stranger.done(); }));
    }
    EXPECT_TRUE(closed);
    EXPECT_EQ(client_.session().pending().kind, TransferKind::fileDownload);
    EXPECT_EQ(client_.transfersStarted, 0);
    EXPECT_EQ(playDownload(client_, {"a.txt"}), 3);
    EXPECT_EQ(treeBelow(local.path()),
              (std::map<std::string, std::string>{{"a.txt", "data of a.txt"}}));
}

// With the engine on this computer, its close without a byte (a backup it cannot store, a
// download of too many items, an upload list it refuses) ends the transfer there and then:
// no hand-over closes before its request, so it is not taken for one and left to the
// deadline as a connection that never came.
TEST_F(ConversationTest, ALocalEngineThatClosesAtOnceEndsThePendingTransfer) {
    TempDir program;
    client::ClientSettings settings = client_.settings();
    settings.programFolder = clientPath(program.path());
    client_.restart(settings);
    client_.session().setConnectWithinMs(4000);
    for (const TransferKind kind :
         {TransferKind::saveBackup, TransferKind::fileDownload, TransferKind::fileUpload}) {
        SCOPED_TRACE(static_cast<int>(kind));
        TempDir local;
        if (kind == TransferKind::saveBackup) {
            writeFile(program / "SaveTmp.zip", patternBytes(70000, "PK"));
            ASSERT_TRUE(client_.session().requestSaveBackup(12));
        } else if (kind == TransferKind::fileDownload) {
            pendDownload(local.path(), {"a.txt"});
        } else {
            pendUpload({{"a.txt", "contents"}});
        }
        StandInEngine engine([&](const net::TcpStream& stream) {
            // The engine takes an upload's list in before it refuses it.
            if (kind == TransferKind::fileUpload) FrameReader(stream).read(frames::kMaxListPayload);
        });
        const auto done = client_.nextFinished(10000);
        ASSERT_TRUE(done.has_value());
        EXPECT_EQ(done->kind, kind);
        EXPECT_NE(done->outcome, TransferOutcome::noConnection);
        EXPECT_FALSE(done->completed());
        EXPECT_TRUE(nothingPending());
        EXPECT_TRUE(treeBelow(local.path()).empty());
    }
}

// Save requests that cannot run while a transfer is pending wait: one equal to a waiting one
// is that one, one past the bound is refused with its message, and a closed session drops
// them all.
TEST_F(ConversationTest, SaveRequestsWaitForTheTransferBoundedAndDroppedWithTheSession) {
    TempDir local;
    pendDownload(local.path());
    client::GameSaves& saves = client_.saves();
    for (const qint64 game : {12, 12, 13, 14}) saves.backup(game);
    saves.restore(12);  // another kind of the same game
    EXPECT_EQ(saves.waiting(), client::GameSaves::kMaxWaiting);
    EXPECT_TRUE(client_.messages.empty());
    saves.backup(15);
    EXPECT_EQ(saves.waiting(), client::GameSaves::kMaxWaiting);
    ASSERT_EQ(client_.messages.size(), 1u);
    EXPECT_EQ(client_.messages[0].text, QStringLiteral("游戏存档备份失败！错误代码:2"));
    EXPECT_EQ(client_.session().pending().kind, TransferKind::fileDownload);

    client_.session().close();
    EXPECT_EQ(saves.waiting(), 0);
    EXPECT_EQ(client_.messages.size(), 1u);
}

}  // namespace
}  // namespace ravizo::testing
