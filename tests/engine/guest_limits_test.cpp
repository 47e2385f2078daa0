// What Linux allows and Windows did not, the quota the engine holds, the operator's
// security lines and the reply's source address, against the real engine over real sockets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "common/codec.h"
#include "common/frames.h"
#include "common/ports.h"
#include "common/storage.h"
#include "support/transfer_client.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

// One quota megabyte, in bytes.
constexpr std::size_t kMiB = 1024 * 1024;

class GuestLimits : public ::testing::Test {
protected:
    void SetUp() override {
        user_ = makeUserFolders(engine_, "ALICE");
        ASSERT_TRUE(engine_.start());
        ASSERT_TRUE(client_.listening());
    }

    std::string disk(const std::string& relative = "") const { return user_ + "/Disk/" + relative; }

    bool upload(const std::string& folder, const std::vector<UploadItem>& files) {
        auto up = startTransfer(client_, "userup|127.0.0.1|ALICE|" + folder);
        return up && playUpload(*up, files) && closedByPeer(*up, 3000);
    }

    bool upsave(const std::string& name, std::string_view archive) {
        auto up = startTransfer(client_, "upsave|127.0.0.1|ALICE|" + name);
        return up && playUpsave(*up, archive) && closedByPeer(*up, 3000);
    }

    // Quota of 1 MB for ALICE, whose last login came from 127.0.0.1.
    EngineProcess engine_{"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=1\r\nAUTOCLEAR=0\r\n[ALICE]\r\n"
                          "PASSWORD=secret\r\n[USERLOGINIP]\r\nALICE=127.0.0.1\r\n"};
    TransferListener client_;
    std::string user_;
};

TEST_F(GuestLimits, NamesWithColonsAreStoredAndDriveFormsRefused) {
    ASSERT_TRUE(upload("\\12:00\\", {{"10:30 notes.txt", "notes"}, {"C:boot.ini", "no"},
                                     {"sub\\x:y\\a.txt", "no"}, {"sub\\1:2\\b.txt", "b"}}));
    EXPECT_EQ(readFile(disk("12:00/10:30 notes.txt")), "notes");
    EXPECT_EQ(readFile(disk("12:00/sub/1:2/b.txt")), "b");
    EXPECT_FALSE(fs::exists(disk("12:00/C:boot.ini")));
    EXPECT_FALSE(fs::exists(disk("12:00/sub/x:y")));

    EXPECT_NE(request("createfolder|ALICE|\\|a 1:2").value_or("").find("a 1:2|1*"),
              std::string::npos);
    EXPECT_TRUE(fs::is_directory(disk("a 1:2")));
    request("createfolder|ALICE|\\|D:x");
    EXPECT_FALSE(fs::exists(disk("D:x")));
    EXPECT_NE(request("dirlist|ALICE|\\12:00\\").value_or(""), "dirlist|*");

    auto down = startTransfer(client_, "userdown|127.0.0.1|ALICE|\\12:00\\|10:30 notes.txt*");
    ASSERT_TRUE(down);
    const DownloadResult got = playDownload(*down);
    ASSERT_TRUE(got.complete);
    ASSERT_EQ(got.files.size(), 1u);
    EXPECT_EQ(got.files[0].bytes, "notes");

    EXPECT_EQ(request("delit|ALICE|\\12:00\\10:30 notes.txt*\\a 1:2*"), "delitok");
    EXPECT_FALSE(fs::exists(disk("12:00/10:30 notes.txt")));
    EXPECT_FALSE(fs::exists(disk("a 1:2")));
}

TEST_F(GuestLimits, NamePartsOverTwoHundredFiftyFiveBytesAreRefusedBeforeWriting) {
    std::string longest;
    for (int i = 0; i < 85; ++i) longest += "资";  // 255 bytes
    const std::string tooLong = longest + "x";
    ASSERT_TRUE(upload("\\", {{longest, "fits"}, {tooLong, "refused"},
                              {tooLong + "\\inner.txt", "refused"}, {"after.txt", "after"}}));
    EXPECT_EQ(readFile(disk(longest)), "fits");
    EXPECT_EQ(readFile(disk("after.txt")), "after");
    std::error_code ec;  // the system cannot even look such a name up
    EXPECT_FALSE(fs::exists(fs::path(disk(tooLong)), ec));

    const auto before = snapshotTree(engine_.storageRoot());
    request("createfolder|ALICE|\\|" + tooLong);
    request("createfolder|ALICE|\\" + tooLong + "\\|x");
    EXPECT_EQ(snapshotTree(engine_.storageRoot()), before);
}

// The first file that would pass the quota ends the upload unanswered (the sender is told);
// the files before it stay.
TEST_F(GuestLimits, UploadsStoreWhatFitsTheQuotaAndEndAtTheFirstFileThatDoesNot) {
    const std::string third(kMiB / 3, 't'), big(kMiB / 2, 'b'), small(1000, 's');
    writeFile(disk("old.bin"), std::string(kMiB / 3, 'o'));
    // 1/3 used; a third more fits, then 1/2 does not; a small one alone does; replacing
    // old.bin frees its bytes again.
    EXPECT_FALSE(upload("\\", {{"one.bin", third}, {"big.bin", big}, {"small.bin", small}}));
    EXPECT_EQ(readFile(disk("one.bin")), third);
    EXPECT_FALSE(fs::exists(disk("big.bin")));
    EXPECT_FALSE(fs::exists(disk("small.bin")));
    ASSERT_TRUE(upload("\\", {{"small.bin", small}}));
    EXPECT_EQ(readFile(disk("small.bin")), small);
    EXPECT_LE(treeSize(disk()), kMiB);

    ASSERT_TRUE(upload("\\", {{"old.bin", big}}));  // 1/3 + 1000 + 1/2 fits
    EXPECT_EQ(readFile(disk("old.bin")), big);
    EXPECT_FALSE(upload("\\", {{"more.bin", big}}));  // does not
    EXPECT_FALSE(fs::exists(disk("more.bin")));
    EXPECT_LE(treeSize(disk()), kMiB);
    // Nothing of the discarded files is left anywhere.
    EXPECT_TRUE(fs::is_empty(engine_.storageRoot() + ".staging"));
}

TEST_F(GuestLimits, SaveArchivesCountWithTheDisk) {
    writeFile(disk("fill.bin"), std::string(kMiB - 5000, 'f'));
    ASSERT_TRUE(upsave("7.zip", std::string(4000, 'z')));
    EXPECT_EQ(fs::file_size(user_ + "/Save/7.zip"), 4000u);
    // A second archive would go over: its frame gets no answer, so no client reports it
    // backed up. The first stays as it was.
    auto over = startTransfer(client_, "upsave|127.0.0.1|ALICE|8.zip");
    ASSERT_TRUE(over);
    ASSERT_TRUE(frames::receiveAck(*over));
    ASSERT_TRUE(frames::send(*over, frames::makeFrame(std::string(2000, 'y'))));
    EXPECT_TRUE(closedByPeer(*over, 3000));
    EXPECT_FALSE(fs::exists(user_ + "/Save/8.zip"));
    EXPECT_FALSE(upsave("7.zip", std::string(6000, 'x')));
    EXPECT_EQ(readFile(user_ + "/Save/7.zip"), std::string(4000, 'z'));
    EXPECT_NE(engine_.errorOutput().find(
                  "not stored: upsave for ALICE from 127.0.0.1: \"8.zip\": over the quota"),
              std::string::npos)
        << engine_.errorOutput();
    ASSERT_TRUE(upsave("7.zip", std::string(4500, 'w')));  // replacing frees the old one
    EXPECT_EQ(readFile(user_ + "/Save/7.zip"), std::string(4500, 'w'));
}

TEST_F(GuestLimits, UnfinishedUploadsAreInvisibleToTheGuest) {
    auto up = startTransfer(client_, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(up);
    ASSERT_TRUE(frames::send(*up, frames::makeFrame(packText("half.bin"))));
    ASSERT_TRUE(frames::receiveAck(*up));
    ASSERT_TRUE(frames::send(*up, frames::makeFrame(std::string(40000, 'h'))));
    ASSERT_TRUE(frames::receiveAck(*up));
    // Mid-transfer: the guest's listing, usage and downloads see nothing of it.
    EXPECT_EQ(request("dirlist|ALICE|\\"), "dirlist|*");
    EXPECT_EQ(request("usersize|ALICE"), "usersize|1|0");
    std::size_t staged = 0;
    for (const auto& e : fs::directory_iterator(engine_.storageRoot() + ".staging"))
        staged += fs::file_size(e.path());
    EXPECT_EQ(staged, 40000u);
}

TEST_F(GuestLimits, SecurityEventsGoToStandardErrorWithoutPasswords) {
    ASSERT_TRUE(request("userreg|BOB|TopSecret9", 10000));
    for (int i = 0; i < 5; ++i) request("userlogin|BOB|WrongGuess" + std::to_string(i), 10000);
    sendCommand("dirlist|ALICE|\\", kOtherLoopback);
    request("dirlist|ALICE|\\..\\..\\");
    upload("\\", {{"..\\..\\escape.txt", "x"}});
    const std::vector<std::string_view> lines = {
        "security: login locked: BOB from 127.0.0.1",
        "security: wrong address: dirlist for ALICE from 127.0.0.2, last login from 127.0.0.1",
        "security: path refused: dirlist from 127.0.0.1: \"\\..\\..\\\"",
        "security: path refused: userup from 127.0.0.1: \"\\..\\..\\escape.txt\""};
    // The datagram without a reply is handled when the engine gets to it: wait for the lines.
    std::string err;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
         std::chrono::steady_clock::now() < deadline;
         std::this_thread::sleep_for(std::chrono::milliseconds(20))) {
        err = engine_.errorOutput();
        if (std::all_of(lines.begin(), lines.end(),
                        [&](std::string_view line) { return err.find(line) != std::string::npos; }))
            break;
    }
    for (std::string_view line : lines)
        EXPECT_NE(err.find(line), std::string::npos) << line << "\n" << err;
    EXPECT_EQ(err.find("WrongGuess"), std::string::npos);
    EXPECT_EQ(err.find("TopSecret"), std::string::npos);
}

TEST_F(GuestLimits, SecurityLinesAreRateLimited) {
    for (int i = 0; i < 200; ++i) sendCommand("usersize|ALICE", kOtherLoopback);
    auto countLines = [this] {
        const std::string err = engine_.errorOutput();
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = err.find("wrong address", at)) != std::string::npos; ++at)
            ++lines;
        return lines;
    };
    // The first line whenever the engine gets to the datagrams; then time for any more to
    // show, which the limit must hold back.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (countLines() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const std::size_t lines = countLines();
    EXPECT_GT(lines, 0u);
    EXPECT_LE(lines, 20u);
}

TEST_F(GuestLimits, RepliesLeaveFromTheAddressTheRequestWentTo) {
    for (std::uint32_t serverIp : {0x7F000001u, 0x7F000002u, 0x7F000003u}) {
        auto sock = net::UdpSocket::bind(0, net::kLoopback);
        ASSERT_TRUE(sock);
        ASSERT_TRUE(sock->sendTo(packText("diskinfo"), {serverIp, kCommandPort}));
        net::Address from;
        auto reply = sock->receiveFrom(&from, 3000);
        ASSERT_TRUE(reply) << net::Address{serverIp, 0}.ipText();
        EXPECT_EQ(from.ip, serverIp) << from.ipText();
        EXPECT_EQ(unpackText(*reply), "diskinfo|1|0");
    }
}

TEST_F(GuestLimits, ARegistrationThatCannotMakeItsFoldersKeepsNoAccount) {
    writeFile(engine_.storageRoot() + "CAROL", "a file where the user folder would go");
    const std::string settingsBefore = readFile(engine_.settingsPath());
    EXPECT_EQ(request("userreg|carol|pw", 10000), "userregno");
    EXPECT_EQ(readFile(engine_.settingsPath()), settingsBefore);
    EXPECT_EQ(readFile(engine_.storageRoot() + "CAROL"), "a file where the user folder would go");
    EXPECT_EQ(request("userlogin|carol|pw", 10000), "userloginno");

    // Too long for a user name: refused with nothing written.
    EXPECT_EQ(request("userreg|" + std::string(300, 'n') + "|pw", 10000), "userregno");
    EXPECT_EQ(readFile(engine_.settingsPath()), settingsBefore);
    EXPECT_EQ(request("userreg|" + std::string(64, 'n') + "|pw", 10000), "userregok");
    EXPECT_TRUE(fs::is_directory(engine_.storageRoot() + std::string(64, 'N') + "/Disk"));
}

}  // namespace
}  // namespace ravizo::testing
