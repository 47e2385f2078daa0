// The four transfer conversations against the real engine, with this process playing the
// client on 127.0.0.x:11437.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "common/codec.h"
#include "common/frames.h"
#include "support/transfer_client.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Equality of file contents, reported by size and first difference rather than by dumping
// megabytes of binary.
::testing::AssertionResult sameBytes(std::string_view got, std::string_view want) {
    if (got == want) return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
    return ::testing::AssertionFailure()
           << got.size() << " bytes, expected " << want.size() << ", first difference at " << at;
}

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class EngineTransfers : public ::testing::Test {
protected:
    void SetUp() override {
        user_ = makeUserFolders(engine_, "ALICE");
        ASSERT_TRUE(engine_.start());
        ASSERT_TRUE(client_.listening());
    }

    std::string disk(const std::string& relative) const { return user_ + "/Disk/" + relative; }
    std::string save(const std::string& name) const { return user_ + "/Save/" + name; }

    // Temporary files of unfinished uploads anywhere in the storage root.
    std::vector<std::string> partFiles() const {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(engine_.storageRoot()))
            if (e.path().filename().string().find(".part-") != std::string::npos)
                out.push_back(e.path().string());
        return out;
    }

    std::optional<net::TcpStream> start(const std::string& command) {
        return startTransfer(client_, command);
    }

    EngineProcess engine_{settingsWithUser("ALICE")};
    TransferListener client_;
    std::string user_;
};

TEST_F(EngineTransfers, UploadedFilesComeBackIdentical) {
    // Sizes around the chunk limit and the end frame's two bytes, Chinese names, two levels.
    struct File {
        std::string name;
        std::string bytes;
        std::vector<std::size_t> frames;  // expected on the way back; empty = not checked
    };
    std::vector<File> files = {
        {"资料\\空文件.bin", "", {}},
        {"资料\\一字节.bin", "x", {1}},
        {"资料\\ok.txt", "ok", {1, 1}},
        {"资料\\第二层\\51199.bin", randomBytes(51199, 1), {51199}},
        {"资料\\第二层\\51200.bin", randomBytes(51200, 2), {51200}},
        {"资料\\第二层\\51202.bin", randomBytes(51202, 3, "ok"), {51199, 3}},
        {"资料\\第二层\\102400.bin", randomBytes(102400, 4), {51200, 51200}},
        {"资料\\第二层\\大文件.bin", randomBytes(20'000'000, 5), {}},
    };
    std::vector<UploadItem> items;
    for (const File& f : files) items.push_back({f.name, f.bytes});
    auto up = start("userup|127.0.0.1|ALICE|\\收件\\");
    ASSERT_TRUE(up);
    ASSERT_TRUE(playUpload(*up, items));
    EXPECT_TRUE(closedByPeer(*up, 2000));
    for (const File& f : files) {
        std::string native = f.name;
        std::replace(native.begin(), native.end(), '\\', '/');
        EXPECT_TRUE(sameBytes(readFile(disk("收件/" + native)), f.bytes)) << f.name;
    }

    auto down = start("userdown|127.0.0.1|ALICE|\\收件\\|资料*");
    ASSERT_TRUE(down);
    const DownloadResult result = playDownload(*down);
    ASSERT_TRUE(result.complete);
    // Files of a folder before its subfolder, names in byte order.
    EXPECT_EQ(result.listText,
              "资料\\ok.txt*资料\\一字节.bin*资料\\空文件.bin*资料\\第二层\\102400.bin*"
              "资料\\第二层\\51199.bin*资料\\第二层\\51200.bin*资料\\第二层\\51202.bin*"
              "资料\\第二层\\大文件.bin");
    ASSERT_EQ(result.files.size(), files.size());
    for (const File& f : files) {
        auto got = std::find_if(result.files.begin(), result.files.end(),
                                [&](const ReceivedFile& r) { return r.name == f.name; });
        ASSERT_NE(got, result.files.end()) << f.name;
        EXPECT_TRUE(sameBytes(got->bytes, f.bytes)) << f.name;
        if (!f.frames.empty() || f.bytes.empty()) {
            EXPECT_EQ(got->frameSizes, f.frames) << f.name;
        }
        for (std::size_t size : got->frameSizes) EXPECT_LE(size, frames::kMaxDataPayload);
    }
    // The engine closes after its pause.
    EXPECT_TRUE(closedByPeer(*down, 2000));
}

TEST_F(EngineTransfers, DownloadsOfEmptyFoldersAndMissingFiles) {
    fs::create_directories(disk("F/Empty"));
    auto down = start("userdown|127.0.0.1|ALICE|\\|F*");
    ASSERT_TRUE(down);
    frames::FrameReader reader(*down);
    ASSERT_EQ(reader.read(frames::kMaxListPayload), frames::FrameReader::Status::frame);
    EXPECT_EQ(unpackText(reader.payload()), "");
    ASSERT_TRUE(frames::send(*down, frames::kAck));
    const auto acked = Clock::now();
    EXPECT_TRUE(closedByPeer(*down, 3000));
    EXPECT_GE(msSince(acked), 400);  // the pause before closing

    // A name that does not exist is left out of the list (as an empty file it would replace
    // the guest's copy with nothing); the items that are there still come.
    writeFile(disk("here.txt"), "still here");
    auto missing = start("userdown|127.0.0.1|ALICE|\\|gone.txt*here.txt*F\\gone\\x.txt*");
    ASSERT_TRUE(missing);
    const DownloadResult result = playDownload(*missing);
    ASSERT_TRUE(result.complete);
    EXPECT_EQ(result.listText, "here.txt");
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_EQ(result.files[0].name, "here.txt");
    EXPECT_TRUE(sameBytes(result.files[0].bytes, "still here"));
}

TEST_F(EngineTransfers, DownsaveOfAMissingSaveIsExactlyNofile) {
    auto down = start("downsave|127.0.0.1|ALICE|7");
    ASSERT_TRUE(down);
    EXPECT_EQ(readUntilClosed(*down, 3000), "nofile");
}

TEST_F(EngineTransfers, DownsaveSendsIdTwoFramesAndTheEndFrame) {
    const std::string archive = randomBytes(102400, 12);
    writeFile(save("12.zip"), archive);
    auto down = start("downsave|127.0.0.1|ALICE|0012");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->receiveSome(64, 3000), "12");
    std::string expected;
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(frames::send(*down, frames::kAck));
        auto frame = down->receiveExact(4 + 51200, 3000);
        ASSERT_TRUE(frame);
        EXPECT_TRUE(sameBytes(
            *frame, std::string("\x00\xC8\x00\x00", 4) + archive.substr(i * 51200, 51200)));
    }
    ASSERT_TRUE(frames::send(*down, frames::kAck));
    const auto acked = Clock::now();
    EXPECT_EQ(readUntilClosed(*down, 3000), frames::kEndFrame);
    EXPECT_GE(msSince(acked), 900);  // the pause before closing
}

TEST_F(EngineTransfers, DownsaveNeverPassesACutArchiveOffAsWhole) {
    // An archive that is there but cannot be read counts as missing.
    fs::create_directories(save("8.zip"));
    auto unreadable = start("downsave|127.0.0.1|ALICE|8");
    ASSERT_TRUE(unreadable);
    EXPECT_EQ(readUntilClosed(*unreadable, 3000), "nofile");

    // A client that stops acknowledging gets no end frame after the wait, only the close.
    writeFile(save("9.zip"), randomBytes(120000, 9));
    auto stalled = start("downsave|127.0.0.1|ALICE|9");
    ASSERT_TRUE(stalled);
    EXPECT_EQ(stalled->receiveSome(64, 3000), "9");
    ASSERT_TRUE(frames::send(*stalled, frames::kAck));
    const auto acked = Clock::now();
    const std::string rest = readUntilClosed(*stalled, 8000);
    EXPECT_EQ(rest.size(), 4u + 51200u);  // the first frame and nothing after it
    EXPECT_GE(msSince(acked), 4500);
}

TEST_F(EngineTransfers, UpsaveThenDownsaveIsByteIdentical) {
    writeFile(save("31.zip"), "previous archive");
    for (std::size_t size : {std::size_t{0}, std::size_t{130'002}}) {
        const std::string archive = randomBytes(size, 31, size ? "ok" : "");
        auto up = start("upsave|127.0.0.1|ALICE|31.zip");
        ASSERT_TRUE(up);
        ASSERT_TRUE(playUpsave(*up, archive));
        EXPECT_TRUE(closedByPeer(*up, 3000));
        EXPECT_TRUE(sameBytes(readFile(save("31.zip")), archive));

        auto down = start("downsave|127.0.0.1|ALICE|31");
        ASSERT_TRUE(down);
        const SaveDownloadResult result = playDownsave(*down);
        EXPECT_EQ(result.first, "31");
        EXPECT_TRUE(result.complete);
        EXPECT_TRUE(sameBytes(result.archive.bytes, archive));
    }
}

// A save archive's end frame gets no answer, so each of its frames is answered only when
// whole: the client's "backed up" then means the engine has every byte.
TEST_F(EngineTransfers, UpsaveAnswersAFrameOnlyWhenItIsWhole) {
    const std::string archive = randomBytes(frames::kMaxDataPayload, 32);
    const std::string frame = frames::makeFrame(archive);
    auto up = start("upsave|127.0.0.1|ALICE|32.zip");
    ASSERT_TRUE(up);
    ASSERT_TRUE(frames::receiveAck(*up));
    ASSERT_TRUE(frames::send(*up, frame.substr(0, 1000)));
    EXPECT_FALSE(frames::receiveAck(*up, 500));
    ASSERT_TRUE(frames::send(*up, frame.substr(1000)));
    EXPECT_TRUE(frames::receiveAck(*up));
    ASSERT_TRUE(frames::send(*up, frames::kEndFrame));
    EXPECT_TRUE(closedByPeer(*up, 3000));
    EXPECT_TRUE(sameBytes(readFile(save("32.zip")), archive));
}

TEST_F(EngineTransfers, BrokenUploadsLeaveThePreviousVersion) {
    writeFile(disk("keep.txt"), "earlier version");
    writeFile(save("5.zip"), "earlier archive");
    std::string overlong;
    appendLe32(overlong, frames::kMaxDataPayload + 1);
    const std::string oneFrame = frames::makeFrame(randomBytes(51200, 9));
    struct Case {
        const char* what;
        std::string command;
        std::string wire;  // what the client sends before it stops
    } cases[] = {
        {"disconnect mid-file", "userup|127.0.0.1|ALICE|\\",
         frames::makeFrame(packText("keep.txt")) + oneFrame},
        // A frame is answered once its length is in; its payload never comes.
        {"disconnect after a length", "userup|127.0.0.1|ALICE|\\",
         frames::makeFrame(packText("keep.txt")) + oneFrame + oneFrame.substr(0, 104)},
        {"overlong data frame", "userup|127.0.0.1|ALICE|\\",
         frames::makeFrame(packText("keep.txt")) + oneFrame + overlong},
        {"empty frame", "userup|127.0.0.1|ALICE|\\",
         frames::makeFrame(packText("keep.txt")) + oneFrame + frames::makeFrame("")},
        {"disconnect mid-archive", "upsave|127.0.0.1|ALICE|5.zip", oneFrame},
        {"overlong archive frame", "upsave|127.0.0.1|ALICE|5.zip", oneFrame + overlong},
    };
    for (const Case& c : cases) {
        auto stream = start(c.command);
        ASSERT_TRUE(stream) << c.what;
        // Lock-step up to the break: every frame is answered before the next goes.
        if (c.command.starts_with("upsave")) {
            ASSERT_TRUE(frames::receiveAck(*stream)) << c.what;
        }
        std::string_view wire = c.wire;
        while (wire.size() >= 4) {
            const std::size_t size = std::min<std::size_t>(4 + readLe32(wire.data()), wire.size());
            ASSERT_TRUE(frames::send(*stream, wire.substr(0, size)));
            wire.remove_prefix(size);
            if (size > 4 && size <= 4 + frames::kMaxDataPayload) {
                ASSERT_TRUE(frames::receiveAck(*stream)) << c.what;
            }
        }
        // Half-close: the engine sees the end of the stream and closes its side when done.
        shutdown(stream->fd(), SHUT_WR);
        EXPECT_TRUE(closedByPeer(*stream, 3000)) << c.what;
        EXPECT_TRUE(sameBytes(readFile(disk("keep.txt")), "earlier version")) << c.what;
        EXPECT_TRUE(sameBytes(readFile(save("5.zip")), "earlier archive")) << c.what;
        EXPECT_EQ(partFiles(), std::vector<std::string>{}) << c.what;
    }
    // A list frame beyond its cap is refused before anything is received.
    std::string hugeList;
    appendLe32(hugeList, frames::kMaxListPayload + 1);
    auto stream = start("userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(stream);
    ASSERT_TRUE(frames::send(*stream, hugeList + std::string(1000, 'x')));
    EXPECT_TRUE(closedByPeer(*stream, 3000));
}

TEST_F(EngineTransfers, NamesLeavingTheUsersFoldersAreTakenInAndWrittenNowhere) {
    const std::string bytes = randomBytes(60000, 4);
    auto up = start("userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(up);
    ASSERT_TRUE(playUpload(*up, {{"..\\..\\escape.txt", bytes},
                                 {"C:\\drive.txt", bytes},
                                 {"dir\\", bytes},
                                 {"", bytes},
                                 {"in\\side.txt", bytes}}));
    EXPECT_TRUE(closedByPeer(*up, 2000));
    EXPECT_TRUE(sameBytes(readFile(disk("in/side.txt")), bytes));
    EXPECT_FALSE(fs::exists(engine_.storageRoot() + "escape.txt"));
    EXPECT_FALSE(fs::exists(disk("dir")));

    auto upFromAbove = start("userup|127.0.0.1|ALICE|\\..\\");
    ASSERT_TRUE(upFromAbove);
    ASSERT_TRUE(playUpload(*upFromAbove, {{"Save\\1.zip", bytes}}));
    EXPECT_TRUE(closedByPeer(*upFromAbove, 2000));
    EXPECT_FALSE(fs::exists(save("1.zip")));

    // A save name that is not a plain name: closed before the first acknowledgement, which
    // for an empty archive would already mean "backed up".
    auto save = start("upsave|127.0.0.1|ALICE|..\\..\\x.zip");
    ASSERT_TRUE(save);
    EXPECT_TRUE(closedByPeer(*save, 3000));
    EXPECT_FALSE(fs::exists(engine_.storageRoot() + "x.zip"));
    EXPECT_EQ(partFiles(), std::vector<std::string>{});
}

TEST_F(EngineTransfers, ConnectsBackOnlyToTheRequestingAddress) {
    TransferListener elsewhere(net::kLoopback + 1);  // 127.0.0.2
    ASSERT_TRUE(elsewhere.listening());
    writeFile(disk("a.txt"), "a");
    // Field 2 naming another machine, from the bound address: no connection anywhere.
    sendCommand("userdown|127.0.0.2|ALICE|\\|a.txt*", net::kLoopback);
    EXPECT_FALSE(elsewhere.accept(1500));
    EXPECT_FALSE(client_.accept(100));
    // From an address the user did not log in from: nothing either.
    EXPECT_FALSE(startTransfer(elsewhere, "userdown|127.0.0.2|ALICE|\\|a.txt*", 1500));
    // A host name, even one that would resolve to the requesting address: nothing (field 2
    // is the sender's dotted address, never resolved).
    sendCommand("userdown|localhost|ALICE|\\|a.txt*", net::kLoopback);
    EXPECT_FALSE(client_.accept(1500));
    auto down = start("userdown|127.0.0.1|ALICE|\\|a.txt*");
    ASSERT_TRUE(down);
    EXPECT_TRUE(playDownload(*down).complete);
}

TEST_F(EngineTransfers, AFileBeingDownloadedIsNotReplacedByAnUpload) {
    const std::string before = randomBytes(150000, 6), after = randomBytes(90000, 7);
    writeFile(disk("shared.bin"), before);
    auto down = start("userdown|127.0.0.1|ALICE|\\|shared.bin*");
    ASSERT_TRUE(down);
    frames::FrameReader reader(*down);
    ASSERT_EQ(reader.read(frames::kMaxListPayload), frames::FrameReader::Status::frame);
    ASSERT_TRUE(frames::send(*down, frames::kAck));
    ASSERT_EQ(reader.read(frames::kMaxDataPayload), frames::FrameReader::Status::frame);
    std::string received(reader.payload());

    // While the download waits for its acknowledgement, an upload of the same file: not
    // stored, so its end frame gets no answer.
    auto up = start("userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(up);
    EXPECT_FALSE(playUpload(*up, {{"shared.bin", after}}));
    EXPECT_TRUE(sameBytes(readFile(disk("shared.bin")), before));

    for (;;) {
        ASSERT_TRUE(frames::send(*down, frames::kAck));
        ASSERT_EQ(reader.read(frames::kMaxDataPayload), frames::FrameReader::Status::frame);
        if (reader.payload() == frames::kEndPayload) break;
        received += reader.payload();
    }
    EXPECT_TRUE(sameBytes(received, before));

    auto again = start("userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(again);
    EXPECT_TRUE(playUpload(*again, {{"shared.bin", after}}));
    EXPECT_TRUE(closedByPeer(*again, 2000));
    EXPECT_TRUE(sameBytes(readFile(disk("shared.bin")), after));
}

// Each conversation is over long before the engine's pause after it; those pauses must not
// keep a PC's next transfer from connecting.
TEST_F(EngineTransfers, APcsTransfersOneAfterAnotherNeverWaitForAPlace) {
    writeFile(disk("small.txt"), "small");
    writeFile(save("3.zip"), "archive 3");
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        auto down = start("userdown|127.0.0.1|ALICE|\\|small.txt*");
        ASSERT_TRUE(down);
        const DownloadResult got = playDownload(*down);
        ASSERT_TRUE(got.complete);
        EXPECT_EQ(got.files[0].bytes, "small");

        auto restore = start("downsave|127.0.0.1|ALICE|3");
        ASSERT_TRUE(restore);
        const SaveDownloadResult restored = playDownsave(*restore);
        EXPECT_TRUE(restored.complete);
        EXPECT_EQ(restored.archive.bytes, "archive 3");

        const std::string archive = "archive 4, version " + std::to_string(i);
        auto backup = start("upsave|127.0.0.1|ALICE|4.zip");
        ASSERT_TRUE(backup);
        EXPECT_TRUE(playUpsave(*backup, archive));
        EXPECT_TRUE(closedByPeer(*backup, 3000));
        EXPECT_EQ(readFile(save("4.zip")), archive);
    }
}

// A missing Save folder is made again (when the user's folder is there); where nothing can
// be stored the backup ends before the first acknowledgement, which for an empty archive
// is all the client waits for.
TEST_F(EngineTransfers, ABackupIsStoredOrEndsBeforeAnyAnswer) {
    fs::remove_all(user_ + "/Save");
    for (std::size_t size : {std::size_t{0}, std::size_t{130'002}}) {
        const std::string archive = randomBytes(size, 40, size ? "ok" : "");
        auto up = start("upsave|127.0.0.1|ALICE|40.zip");
        ASSERT_TRUE(up);
        EXPECT_TRUE(playUpsave(*up, archive));
        EXPECT_TRUE(closedByPeer(*up, 3000));
        EXPECT_TRUE(fs::is_regular_file(save("40.zip"))) << size;
        EXPECT_TRUE(sameBytes(readFile(save("40.zip")), archive)) << size;
        fs::remove_all(user_ + "/Save");
    }

    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string name;
    } cases[] = {
        {"a file where the Save folder belongs",
         [&] { writeFile(user_ + "/Save", "not a folder"); }, "41.zip"},
        {"a folder where the archive belongs",
         [&] { fs::create_directories(save("42.zip/inside")); }, "42.zip"},
        {"no user folder to make it in", [&] { fs::remove_all(user_); }, "43.zip"},
    };
    for (const Case& c : cases) {
        c.arrange();
        const auto before = snapshotTree(engine_.storageRoot());
        auto up = start("upsave|127.0.0.1|ALICE|" + c.name);
        ASSERT_TRUE(up) << c.what;
        EXPECT_TRUE(closedByPeer(*up, 3000)) << c.what;
        EXPECT_EQ(snapshotTree(engine_.storageRoot()), before) << c.what;
        fs::remove_all(user_);
        makeUserFolders(engine_, "ALICE");
    }
}

// A file the engine cannot store ends the conversation: before any of its data is answered
// when that is known at its start, and always before the answer to the last end frame. The
// files before it stay.
TEST_F(EngineTransfers, AnUploadTheEngineCannotStoreEndsBeforeItsLastAnswer) {
    const std::string bytes = randomBytes(120'000, 50);
    struct Case {
        const char* what;
        std::string blocked;  // the name that cannot be stored
        std::function<void()> arrange;
    } cases[] = {
        {"a file where its folder belongs", "blocker\\x.bin",
         [&] { writeFile(disk("blocker"), "a file"); }},
        {"a folder at its name", "taken", [&] { fs::create_directories(disk("taken/inside")); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(disk(""));
        fs::create_directories(disk(""));
        c.arrange();
        auto up = start("userup|127.0.0.1|ALICE|\\");
        ASSERT_TRUE(up) << c.what;
        EXPECT_FALSE(
            playUpload(*up, {{"first.bin", bytes}, {c.blocked, bytes}, {"after.bin", bytes}}))
            << c.what;
        EXPECT_TRUE(sameBytes(readFile(disk("first.bin")), bytes)) << c.what;
        EXPECT_FALSE(fs::exists(disk("after.bin"))) << c.what;
        EXPECT_FALSE(fs::is_regular_file(disk("taken"))) << c.what;
        EXPECT_EQ(partFiles(), std::vector<std::string>{}) << c.what;

        // On the wire: the list is answered, then the close, no answer to any data.
        auto raw = start("userup|127.0.0.1|ALICE|\\");
        ASSERT_TRUE(raw) << c.what;
        ASSERT_TRUE(frames::send(*raw, frames::makeFrame(packText(c.blocked))));
        ASSERT_TRUE(frames::receiveAck(*raw)) << c.what;
        frames::send(*raw, frames::makeFrame(bytes.substr(0, 1000)));
        EXPECT_TRUE(closedByPeer(*raw, 3000)) << c.what;
    }
    EXPECT_TRUE(engine_.errorOutput().find("not stored: userup for ALICE from 127.0.0.1") !=
                std::string::npos)
        << engine_.errorOutput();
}

// A hundred PCs, each with its own account, address and transfer listener.
class ManyPcTransfers : public ::testing::Test {
protected:
    static constexpr int kPcs = 100;

    void SetUp() override {
        for (int i = 0; i < kPcs; ++i) {
            writeFile(makeUserFolders(engine_, pcUser(i)) + "/Disk/a.bin", bytes_);
            pcs_.emplace_back(pcAddress(i));
            ASSERT_TRUE(pcs_.back().listening()) << i;
        }
        ASSERT_TRUE(engine_.start());
    }

    // Each PC asks for a.bin; the connections as they come, until `count` have come or none
    // came for `quietMs`. `sent_` is taken first: no worker's 5 s wait can have started
    // before it.
    void askEverywhere() {
        sent_ = Clock::now();
        for (int i = 0; i < kPcs; ++i)
            sendCommand("userdown|" + pcs_[i].host() + "|" + pcUser(i) + "|\\|a.bin*",
                        pcAddress(i));
    }
    std::vector<net::TcpStream> connections(std::size_t count, int quietMs) {
        std::vector<net::TcpStream> streams;
        for (auto last = Clock::now(); streams.size() < count &&
                                       Clock::now() - last < std::chrono::milliseconds(quietMs);) {
            for (auto& pc : pcs_)
                while (auto s = pc.accept(0)) {
                    streams.push_back(std::move(*s));
                    last = Clock::now();
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return streams;
    }

    const std::string bytes_ = randomBytes(200000, 8);
    EngineProcess engine_{settingsWithPcs(kPcs)};
    std::vector<TransferListener> pcs_;
    Clock::time_point sent_;
};

// The engine runs transfers in 70 of its 100 slots; the other 30 are kept for short commands.
constexpr std::size_t kTransferSlots = 70;

TEST_F(ManyPcTransfers, ClientsThatNeverAcknowledgeFreeTheirSlotsAfterTheWait) {
    askEverywhere();
    std::vector<net::TcpStream> streams = connections(kTransferSlots, 10000);
    ASSERT_EQ(streams.size(), kTransferSlots);
    for (const net::TcpStream& s : streams) {
        frames::FrameReader reader(s);
        ASSERT_EQ(reader.read(frames::kMaxListPayload), frames::FrameReader::Status::frame);
    }
    // Every transfer slot is taken; a short command is still answered within the client's
    // wait.
    EXPECT_EQ(request("diskinfo", 2000), "diskinfo|512|0");
    // The other transfers wait until workers give up after their 5 s wait, close, and free
    // their slots.
    for (const net::TcpStream& s : streams) EXPECT_TRUE(closedByPeer(s, 10000));
    std::vector<net::TcpStream> rest = connections(kPcs - kTransferSlots, 10000);
    EXPECT_EQ(rest.size(), kPcs - kTransferSlots);
}

TEST_F(ManyPcTransfers, SeventyDownloadsRunAtOnceAndTheNextWaitForATransferSlot) {
    askEverywhere();
    std::vector<net::TcpStream> streams = connections(kTransferSlots, 10000);
    ASSERT_EQ(streams.size(), kTransferSlots);
    // None acknowledged yet; a 71st transfer must wait. The window is what is left of the
    // workers' 5 s wait, which started after `sent_`, less a second for the players to start.
    const int window = std::max(0, 4000 - static_cast<int>(msSince(sent_)));
    EXPECT_EQ(connections(1, window).size(), 0u) << "within " << window << " ms";

    std::atomic<int> complete{0};
    auto playAll = [&](const std::vector<net::TcpStream>& all) {
        std::vector<std::thread> players;
        for (const net::TcpStream& s : all)
            players.emplace_back([&] {
                DownloadResult r = playDownload(s);
                if (r.complete && r.files.size() == 1 && r.files[0].bytes == bytes_) ++complete;
            });
        for (std::thread& t : players) t.join();
    };
    playAll(streams);
    EXPECT_EQ(complete.load(), static_cast<int>(kTransferSlots));

    std::vector<net::TcpStream> late = connections(kPcs - kTransferSlots, 10000);
    ASSERT_EQ(late.size(), kPcs - kTransferSlots);
    playAll(late);
    EXPECT_EQ(complete.load(), kPcs);
}

}  // namespace
}  // namespace ravizo::testing
