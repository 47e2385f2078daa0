// A guest with patience and a script against the quota and the operator's security lines:
// several transfers of one account at once, from the address its login bound, against
// DISKSIZE; floods and hostile bytes against the journal. Real engine, real sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/codec.h"
#include "common/frames.h"
#include "common/security_log.h"
#include "common/storage.h"
#include "support/transfer_client.h"
#include "support/wait_for.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;  // the quota: DISKSIZE=1
constexpr std::size_t kFrame = frames::kMaxDataPayload;

using ravizo::testing::waitFor;

// The size of the file at `path`, or -1 when there is none.
std::uintmax_t sizeOf(const std::string& path) {
    std::error_code ec;
    return fs::file_size(path, ec);
}

std::size_t count(const std::string& text, std::string_view what) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size())
        ++n;
    return n;
}

// One upload or backup held open beside others and driven a frame at a time, as a script
// that keeps several conversations of one account going would.
struct Conversation {
    bool save = false;
    std::string name;
    net::TcpStream stream;
    std::size_t sent = 0;  // data bytes the engine took
    bool alive = true;
    bool stored = false;  // what the client would report
};

class HostileQuota : public ::testing::Test {
protected:
    void SetUp() override {
        user_ = makeUserFolders(engine_, "ALICE");
        ASSERT_TRUE(engine_.start());
        ASSERT_TRUE(client_.listening());
    }

    // Opened only after the previous conversation's connection was taken, so each
    // connection the engine makes is the one of the command just sent.
    std::optional<Conversation> open(bool save, const std::string& name) {
        auto stream = startTransfer(client_, save ? "upsave|127.0.0.1|ALICE|" + name
                                                  : "userup|127.0.0.1|ALICE|\\");
        if (!stream) return std::nullopt;
        const bool ready = save ? frames::receiveAck(*stream)
                                : frames::send(*stream, frames::makeFrame(packText(name))) &&
                                      frames::receiveAck(*stream);
        if (!ready) return std::nullopt;
        return Conversation{save, name, std::move(*stream)};
    }

    void sendFrame(Conversation& c, char fill) {
        if (!c.alive) return;
        c.alive = frames::send(c.stream, frames::makeFrame(std::string(kFrame, fill))) &&
                  frames::receiveAck(c.stream);
        if (c.alive) c.sent += kFrame;
    }

    // An upload is stored when its end frame is answered; a backup when its last data frame
    // was (the end frame gets no answer), and the engine closes after storing it.
    void finish(Conversation& c) {
        if (!c.alive) return;
        if (c.save) {
            c.stored = frames::send(c.stream, frames::kEndFrame);
            closedByPeer(c.stream, 10000);
        } else {
            c.stored = frames::send(c.stream, frames::kEndFrame) && frames::receiveAck(c.stream);
        }
    }

    bool upload(const std::string& name, std::size_t bytes) {
        auto c = open(false, name);
        if (!c) return false;
        for (std::size_t i = 0; i < bytes / kFrame; ++i) sendFrame(*c, 'u');
        finish(*c);
        return c->stored;
    }

    std::string disk(const std::string& name = "") const { return user_ + "/Disk/" + name; }
    std::string saves(const std::string& name = "") const { return user_ + "/Save/" + name; }
    std::string path(const Conversation& c) const { return c.save ? saves(c.name) : disk(c.name); }
    std::uint64_t quotaUsed() const { return treeSize(disk()) + treeSize(saves()); }
    bool stagingEmpty() const { return fs::is_empty(engine_.storageRoot() + ".staging"); }

    // Quota of 1 MB for ALICE, whose last login came from 127.0.0.1.
    EngineProcess engine_{settingsWithUser("ALICE", "127.0.0.1", "1")};
    TransferListener client_;
    std::string user_;
};

// Four transfers at once (the most one address may run), uploads and a backup, each far
// under the quota alone and together far over it.
TEST_F(HostileQuota, ConcurrentUploadsAndBackupsCannotTogetherPassTheQuota) {
    constexpr std::size_t kFramesEach = 8;  // 400 KiB: two fit, not three
    std::vector<Conversation> all;
    for (const auto& [save, name] : std::vector<std::pair<bool, std::string>>{
             {false, "a.bin"}, {true, "7.zip"}, {false, "b.bin"}, {false, "c.bin"}}) {
        auto c = open(save, name);
        ASSERT_TRUE(c) << name;
        all.push_back(std::move(*c));
    }
    for (std::size_t frame = 0; frame < kFramesEach; ++frame)
        for (Conversation& c : all) sendFrame(c, 'q');
    for (Conversation& c : all) finish(c);
    ASSERT_TRUE(waitFor([&] { return stagingEmpty(); }));

    std::size_t stored = 0;
    for (const Conversation& c : all) {
        EXPECT_EQ(fs::exists(path(c)), c.stored) << c.name;
        if (c.stored) {
            EXPECT_EQ(sizeOf(path(c)), kFramesEach * kFrame) << c.name;
            ++stored;
        }
    }
    EXPECT_GE(stored, 1u);
    EXPECT_LE(quotaUsed(), kMiB);
}

// The quota is Disk and Save together, whichever transfer brings the bytes.
TEST_F(HostileQuota, UploadsCountTheSaveFolderToo) {
    writeFile(saves("1.zip"), std::string(700'000, 's'));
    EXPECT_FALSE(upload("big.bin", 8 * kFrame));
    EXPECT_FALSE(fs::exists(disk("big.bin")));
    EXPECT_LE(quotaUsed(), kMiB);
    EXPECT_TRUE(upload("small.bin", 6 * kFrame));  // 700,000 + 307,200 fits
}

// A transfer that is running when another one replaces a file, or a deletion removes one,
// gets those bytes: its room is the ledger's, not a count made when it began.
TEST_F(HostileQuota, ReplacedAndDeletedBytesComeBackToRunningTransfers) {
    writeFile(disk("old.bin"), std::string(700'000, 'o'));
    auto running = open(false, "new.bin");
    ASSERT_TRUE(running);
    sendFrame(*running, 'n');
    ASSERT_TRUE(running->alive);

    ASSERT_TRUE(upload("old.bin", 2 * kFrame));  // 700,000 replaced by 102,400
    for (int i = 0; i < 15; ++i) sendFrame(*running, 'n');  // 819,200 in all
    finish(*running);
    EXPECT_TRUE(running->stored);
    EXPECT_EQ(sizeOf(disk("new.bin")), 16 * kFrame);

    auto later = open(false, "more.bin");
    ASSERT_TRUE(later);
    sendFrame(*later, 'm');
    ASSERT_EQ(request("delit|ALICE|\\new.bin*"), "delitok");
    for (int i = 0; i < 16; ++i) sendFrame(*later, 'm');  // 870,400 in all
    finish(*later);
    EXPECT_TRUE(later->stored);
    EXPECT_EQ(sizeOf(disk("more.bin")), 17 * kFrame);

    // The deleted file's bytes came back once, not twice.
    EXPECT_FALSE(upload("extra.bin", 2 * kFrame));
    EXPECT_LE(quotaUsed(), kMiB);
    EXPECT_TRUE(waitFor([&] { return stagingEmpty(); }));
}

// One address floods the journal with refused requests: another address's line still
// shows, and what the guest chose is written so it shows, not acted on.
TEST_F(HostileQuota, AFloodFromOneAddressHidesNoOtherAndLinesShowWhatTheyHold) {
    const std::uint32_t flooder = 0x7F000002, other = 0x7F000003;
    const std::string flooded = "wrong address: usersize for ALICE from 127.0.0.2";
    // Datagrams beyond a few waiting per address are dropped: send until the flooder's own
    // lines stop at its limit.
    ASSERT_TRUE(waitFor([&] {
        for (int i = 0; i < 8; ++i) sendCommand("usersize|ALICE", flooder);
        return count(engine_.errorOutput(), flooded) >= SecurityLog::kLinesPerSource;
    }));
    for (int i = 0; i < 8; ++i) sendCommand("usersize|ALICE", flooder);
    sendCommand("dirlist|ALICE|\\", other);
    EXPECT_TRUE(waitFor([&] {
        return engine_.errorOutput().find("wrong address: dirlist for ALICE from 127.0.0.3") !=
               std::string::npos;
    })) << engine_.errorOutput();
    EXPECT_LE(count(engine_.errorOutput(), flooded), SecurityLog::kLinesPerSource);

    request("dirlist|ALICE|\\..\\..\\\xE2\x80\xAE" "exe.txt\xC2\x9B\xFF\x1B[2J");
    const std::string shown =
        "path refused: dirlist from 127.0.0.1: "
        "\"\\..\\..\\\\u{202E}exe.txt\\u{009B}\\xFF\\x1B[2J\"";
    EXPECT_TRUE(waitFor([&] { return engine_.errorOutput().find(shown) != std::string::npos; }))
        << engine_.errorOutput();
    EXPECT_EQ(engine_.errorOutput().find("\xE2\x80\xAE"), std::string::npos);
}

// What reaches the journal for each kind of hostile byte in a guest's name or path.
TEST(HostileLog, EverythingNotPrintableIsEscaped) {
    struct Case {
        std::string_view text, shown;
    } cases[] = {
        {"a\nb\rc", "a\\x0Ab\\x0Dc"},
        {"\x1B[31mred\x7F", "\\x1B[31mred\\x7F"},
        {"\xC2\x85" "NEL \xC2\x9B" "CSI", "\\u{0085}NEL \\u{009B}CSI"},
        {"\xE2\x80\xAEgpj.exe", "\\u{202E}gpj.exe"},  // right-to-left override
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD",
         "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
        {"\xE2\x81\xA6x\xE2\x81\xA7y\xE2\x81\xA8z\xE2\x81\xA9",
         "\\u{2066}x\\u{2067}y\\u{2068}z\\u{2069}"},
        {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "zero\\u{200B}width\\u{FEFF}"},
        {"line\xE2\x80\xA8sep", "line\\u{2028}sep"},
        {"tag\xF3\xA0\x81\x81", "tag\\u{E0041}"},
        {"\xFF\xFE", "\\xFF\\xFE"},                        // never UTF-8
        {"\xC0\xAF", "\\xC0\\xAF"},                        // overlong "/"
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},               // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},      // beyond U+10FFFF
        {"cut\xE8\xB5", "cut\\xE8\\xB5"},                  // a sequence cut short
        {"资料 é \\..\\x", "资料 é \\..\\x"},              // printable: as it is
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines;
        SecurityLog log([&](const std::string& line) { lines.push_back(line); });
        log.log(SecurityEvent::kPathRefused, "10.0.0.9", c.text);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], "path refused: " + std::string(c.shown)) << c.shown;
    }
}

// Beyond the sources it follows, the log lets the others share one allowance and sums them
// up, so neither a flood from one address nor one from many fills the journal unbounded.
TEST(HostileLog, AFloodFromOneSourceLeavesEveryOtherSourcesLine) {
    std::vector<std::string> lines;
    SecurityLog log([&](const std::string& line) { lines.push_back(line); });
    const auto t0 = SecurityLog::Clock::time_point{} + std::chrono::hours(1);
    for (int i = 0; i < 5000; ++i) log.log(SecurityEvent::kWrongAddress, "10.0.0.66", "flood", t0);
    for (int i = 0; i < 100; ++i)
        log.log(SecurityEvent::kLoginLocked, "10.0.1." + std::to_string(i), "victim", t0);
    ASSERT_EQ(lines.size(), SecurityLog::kLinesPerSource + 100);
    EXPECT_EQ(lines.back(), "login locked: victim");

    lines.clear();
    for (std::size_t i = 0; i < SecurityLog::kMaxSources + 50; ++i)
        log.log(SecurityEvent::kPathRefused, "10.1." + std::to_string(i / 256) + "." +
                                                 std::to_string(i % 256), "many", t0);
    EXPECT_EQ(lines.size(), SecurityLog::kMaxSources - 101 + SecurityLog::kLinesPerSource);
    lines.clear();
    log.log(SecurityEvent::kPathRefused, "10.0.0.66", "next minute", t0 + SecurityLog::kWindow);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "suppressed: 4980 more lines from 10.0.0.66 (wrong address: 4980)"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "suppressed: 131 more lines from other addresses (path refused: 131)"),
              lines.end());
    EXPECT_EQ(lines.back(), "path refused: next minute");
}

}  // namespace
}  // namespace ravizo::testing
