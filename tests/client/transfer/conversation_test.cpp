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

#include "client/net/clientstate.h"
#include "client/transfer/transfer.h"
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
using disk::TransferKind;
using frames::FrameReader;

// A stand-in engine's wait for the test thread, which ends even when the test failed first.
void waitForFlag(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!flag && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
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
        disk::PendingTransfer& pending = disk::pendingTransfer();
        pending.uploadBase = clientPath(base_.path()) + u'\\';
        for (const auto& [name, bytes] : files) {
            if (bytes) writeFile(base_ / name, *bytes);
            pending.uploadList.append(clientPath(base_ / name));
        }
    }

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
    EXPECT_TRUE(done->completed);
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
    EXPECT_TRUE(disk::pendingTransfer().uploadList.isEmpty());
    EXPECT_TRUE(disk::pendingTransfer().uploadBase.isEmpty());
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
    EXPECT_FALSE(done->completed);
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_EQ(afterCancel, "");  // not one byte after the chunk that was on its way
    EXPECT_FALSE(disk::pendingTransfer().cancelTransfer);
    EXPECT_TRUE(client_.mainWindow().isEnabled());
    EXPECT_EQ(ClientSide::progressWindow(), nullptr);
}

TEST_F(ConversationTest, ADownloadWritesOnlyNamesInsideItsFolderAndAcknowledgesAll) {
    TempDir local;
    const std::string target = local / "target";
    fs::create_directories(target);
    disk::pendingTransfer().downloadTarget = clientPath(target) + u'\\';
    const std::vector<std::string> names = {"..\\evil.txt", "深\\更深\\good.txt",
                                            "a\\..\\..\\evil2.txt", "C:\\evil3.txt",
                                            "/etc/evil4.txt", "plain.txt"};
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : "*") + name;
    int acks = 0;
    StandInEngine engine([&](const net::TcpStream& stream) {
        if (!frames::send(stream, frames::makeFrame(packText(list))) || !frames::receiveAck(stream))
            return;
        ++acks;
        for (const std::string& name : names) {
            if (!frames::send(stream, frames::makeFrame("data of " + name)) ||
                !frames::receiveAck(stream) || !frames::send(stream, frames::kEndFrame) ||
                !frames::receiveAck(stream))
                return;
            acks += 2;
        }
    });
    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->completed);
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_EQ(acks, 1 + 2 * static_cast<int>(names.size()));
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

TEST_F(ConversationTest, AnEmptyDownloadListShowsAndClosesTheWindowAfterItsAcknowledgement) {
    TempDir local;
    disk::pendingTransfer().downloadTarget = clientPath(local.path()) + u'\\';
    bool acknowledged = false;
    StandInEngine engine([&](const net::TcpStream& stream) {
        acknowledged =
            frames::send(stream, frames::makeFrame(packText(""))) && frames::receiveAck(stream);
    });
    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->completed);
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }));
    EXPECT_TRUE(acknowledged);
    EXPECT_TRUE(treeBelow(local.path()).empty());
    EXPECT_TRUE(disk::pendingTransfer().downloadTarget.isEmpty());
    EXPECT_EQ(ClientSide::progressWindow(), nullptr);
}

// The wait for a frame lasts 5,000 ms from its start: bytes that trickle in do not extend it.
TEST_F(ConversationTest, AFrameThatTricklesInStillTimesOutFiveSecondsAfterTheWaitBegan) {
    TempDir local;
    disk::pendingTransfer().downloadTarget = clientPath(local.path()) + u'\\';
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
    EXPECT_FALSE(done->completed);
    EXPECT_GE(elapsed, 4900);
    EXPECT_LT(elapsed, 9000);
    EXPECT_FALSE(closedEarly);
    ASSERT_TRUE(waitUntil([&] { return engine.done(); }, 10000));
}

TEST_F(ConversationTest, OnlyTheEngineRunsATransferAndOnlyOneAtATime) {
    pendUpload({{"a.txt", "a"}});
    // From an address that is not the engine's: closed at once, the upload stays pending.
    client::clientState().serverAddress = QStringLiteral("127.0.0.2");
    bool refusedClosed = false;
    {
        StandInEngine stranger(
            [&](const net::TcpStream& stream) { refusedClosed = closedByPeer(stream, 2000); });
        ASSERT_TRUE(waitUntil([&] { return stranger.done(); }));
    }
    EXPECT_TRUE(refusedClosed);
    EXPECT_EQ(client_.transfersStarted, 0);
    EXPECT_EQ(disk::pendingTransfer().uploadList.size(), 1);

    // From the engine: the upload runs; a second connection meanwhile is closed at once.
    client::clientState().serverAddress = QStringLiteral("localhost");
    std::atomic<bool> listIn{false}, secondDone{false};
    bool secondClosed = false;
    StandInEngine engine([&](const net::TcpStream& stream) {
        FrameReader reader(stream);
        if (reader.read(frames::kMaxListPayload) != FrameReader::Status::frame) return;
        listIn = true;
        waitForFlag(secondDone);
        frames::send(stream, frames::kAck);
        if (reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame) return;
        frames::send(stream, frames::kAck);
        if (reader.read(frames::kMaxDataPayload) != FrameReader::Status::frame) return;
        frames::send(stream, frames::kAck);
    });
    ASSERT_TRUE(waitUntil([&] { return listIn.load(); }));
    {
        StandInEngine second(
            [&](const net::TcpStream& stream) { secondClosed = closedByPeer(stream, 2000); });
        ASSERT_TRUE(waitUntil([&] { return second.done(); }));
    }
    secondDone = true;
    EXPECT_TRUE(secondClosed);
    const auto done = client_.nextFinished(10000);
    ASSERT_TRUE(done.has_value());
    EXPECT_TRUE(done->completed);
    EXPECT_EQ(client_.transfersStarted, 1);
}

TEST_F(ConversationTest, WithNothingPendingALocalRequestGoesToItsHandler) {
    int handed = 0;
    QString peer;
    disk::SetLocalRequestHandler([&](client::EventSocket& listener, qintptr) {
        ++handed;
        peer = listener.remoteHostIP();
    });
    client::clientState().serverAddress = QStringLiteral("192.0.2.1");  // not this computer
    bool closed = false;
    {
        StandInEngine local([&](const net::TcpStream& stream) { closed = closedByPeer(stream, 2000); });
        ASSERT_TRUE(waitUntil([&] { return local.done(); }));
    }
    EXPECT_EQ(handed, 1);
    EXPECT_EQ(peer, QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(closed);  // the handler did not take it
    EXPECT_EQ(client_.transfersStarted, 0);
}

}  // namespace
}  // namespace ravizo::testing
