// The engine killed (SIGKILL) in the middle of its work and started again: every account it
// confirmed is there and can log in, the settings file reads, and an upload cut off by the
// kill leaves the previous version of its file, while the files it completed are whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>

#include "common/codec.h"
#include "common/frames.h"
#include "common/profile.h"
#include "support/transfer_client.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n";

struct Account {
    std::string name, password;
    std::uint32_t ip = 0;
};

// Logs every account in from its own address, a few at a time; the names refused.
std::vector<std::string> failedLogins(const std::vector<Account>& accounts) {
    std::vector<std::string> failed;
    std::mutex mutex;
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (std::size_t i; (i = next++) < accounts.size();) {
                const Account& a = accounts[i];
                if (request("userlogin|" + a.name + "|" + a.password, 60000, a.ip) != "userloginok") {
                    std::lock_guard lock(mutex);
                    failed.push_back(a.name);
                }
            }
        });
    for (std::thread& t : threads) t.join();
    return failed;
}

// The reply to `text`, waited for until it comes or the engine was stopped (`stopped` is
// set only after the kill, so a reply sent before it is still taken). A fixed time-out
// would count answers that a loaded machine makes late as unanswered, and with too few
// confirmed accounts the storm proves little.
std::optional<std::string> requestUntilStopped(const std::string& text, std::uint32_t ip,
                                               const std::atomic<bool>& stopped) {
    auto sock = net::UdpSocket::bind(0, ip);
    if (!sock) return std::nullopt;
    sock->sendTo(packText(text), net::Address{net::kLoopback, 11436});
    const auto deadline = Clock::now() + std::chrono::minutes(2);
    while (Clock::now() < deadline) {
        const bool last = stopped;
        if (auto raw = sock->receiveFrom(nullptr, last ? 0 : 100)) return unpackText(*raw);
        if (last) break;
    }
    return std::nullopt;
}

TEST(EngineKilled, DuringARegistrationStormKeepsEveryConfirmedAccount) {
    EngineProcess engine(kIni);
    std::vector<Account> confirmed, unanswered;
    std::mt19937 rng(10);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(engine.start()) << "round " << round;
        std::mutex mutex;
        std::atomic<bool> stop{false};
        std::atomic<int> confirmedThisRound{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 20; ++c) {
            clients.emplace_back([&, c] {
                const std::uint32_t ip = 0x7F000201 + static_cast<std::uint32_t>(c);  // 127.0.2.x
                for (int k = 0; !stop; ++k) {
                    const std::string id = std::to_string(round) + "C" + std::to_string(c) + "N" +
                                           std::to_string(k);
                    const Account a{"STORM" + id, "pw-" + id, ip};
                    const auto reply =
                        requestUntilStopped("userreg|" + a.name + "|" + a.password, ip, stop);
                    std::lock_guard lock(mutex);
                    if (reply == "userregok") {
                        confirmed.push_back(a);
                        ++confirmedThisRound;
                    } else if (!reply) {
                        unanswered.push_back(a);
                    }
                }
            });
        }
        // Kill once the storm runs at full speed, at a different moment each round. Ten
        // hashes take well under a second on an idle machine, minutes on a loaded one.
        const auto deadline = Clock::now() + std::chrono::minutes(3);
        while (confirmedThisRound < 10 && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 200));
        engine.stop();
        stop = true;
        for (std::thread& t : clients) t.join();
        ASSERT_GE(confirmedThisRound.load(), 10) << "round " << round;
    }

    ASSERT_TRUE(engine.start());
    EXPECT_EQ(request("diskinfo"), "diskinfo|512|30");
    const auto settings = profile::Document::parse(readFile(engine.settingsPath()));
    EXPECT_EQ(settings.get("SYSTEM", "ROOTDIR"), engine.storageRoot());
    for (const Account& a : confirmed) {
        EXPECT_TRUE(settings.get(a.name, "PASSWORD").starts_with("$argon2id$")) << a.name;
        EXPECT_EQ(readFile(engine.storageRoot() + a.name + "/SYSTEM.INI"), "\xFF\xFE") << a.name;
    }
    EXPECT_EQ(failedLogins(confirmed), std::vector<std::string>{});
    // A registration cut off before its answer either never happened or made an account
    // that works like any other.
    std::vector<Account> written;
    for (const Account& a : unanswered)
        if (!settings.get(a.name, "PASSWORD").empty()) written.push_back(a);
    EXPECT_EQ(failedLogins(written), std::vector<std::string>{});
    for (const Account& a : written) EXPECT_TRUE(fs::is_directory(engine.storageRoot() + a.name + "/Disk"));
}

// Sends up to `maxFrames` data frames of `bytes`, each after the previous acknowledgement;
// the end frame too when all of them went. False when the engine stopped answering.
bool sendFrames(const net::TcpStream& stream, std::string_view bytes, int maxFrames) {
    frames::ChunkReader chunks([&bytes](char* buffer, std::size_t size) {
        const std::size_t n = bytes.copy(buffer, size);
        bytes.remove_prefix(n);
        return static_cast<long long>(n);
    });
    int sent = 0;
    for (std::string_view frame; sent < maxFrames && !(frame = chunks.nextFrame()).empty(); ++sent)
        if (!frames::send(stream, frame) || !frames::receiveAck(stream)) return false;
    if (sent == maxFrames) return true;
    return frames::send(stream, frames::kEndFrame) && frames::receiveAck(stream);
}

TEST(EngineKilled, DuringUploadsLeavesEveryEarlierVersion) {
    EngineProcess engine(settingsWithUser("ALICE"));
    const std::string user = makeUserFolders(engine, "ALICE");
    const std::string oldBig = randomBytes(3 << 20, 1), newBig = randomBytes(4 << 20, 2);
    const std::string oldDone = "earlier", newDone = randomBytes(70000, 3);
    const std::string oldSave = randomBytes(200000, 4), newSave = randomBytes(300000, 5);
    writeFile(user + "/Disk/big.bin", oldBig);
    writeFile(user + "/Disk/done.txt", oldDone);
    writeFile(user + "/Save/4.zip", oldSave);
    ASSERT_TRUE(engine.start());
    TransferListener client;
    ASSERT_TRUE(client.listening());

    // One upload has finished done.txt and is half way through big.bin; a save archive is
    // half way too. The acknowledgement of big.bin's first frame comes after done.txt is in
    // place, since the engine stores a file before it reads the next one's frames.
    auto up = startTransfer(client, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(up);
    ASSERT_TRUE(frames::send(*up, frames::makeFrame(packText("done.txt*big.bin"))));
    ASSERT_TRUE(frames::receiveAck(*up));
    ASSERT_TRUE(sendFrames(*up, newDone, 1000));
    ASSERT_TRUE(sendFrames(*up, newBig, 40));
    auto save = startTransfer(client, "upsave|127.0.0.1|ALICE|4.zip");
    ASSERT_TRUE(save);
    ASSERT_TRUE(frames::receiveAck(*save));
    ASSERT_TRUE(sendFrames(*save, newSave, 3));

    engine.stop();
    ASSERT_TRUE(engine.start());
    EXPECT_TRUE(readFile(user + "/Disk/big.bin") == oldBig);
    EXPECT_TRUE(readFile(user + "/Disk/done.txt") == newDone);
    EXPECT_TRUE(readFile(user + "/Save/4.zip") == oldSave);

    // Served again at once, from the same address, and the upload can simply be repeated.
    const auto listing = request("dirlist|ALICE|\\");
    ASSERT_TRUE(listing);
    EXPECT_NE(listing->find("*big.bin|0*"), std::string::npos) << *listing;
    auto again = startTransfer(client, "userup|127.0.0.1|ALICE|\\");
    ASSERT_TRUE(again);
    EXPECT_TRUE(playUpload(*again, {{"big.bin", newBig}}));
    EXPECT_TRUE(closedByPeer(*again, 5000));
    EXPECT_TRUE(readFile(user + "/Disk/big.bin") == newBig);
}

}  // namespace
}  // namespace ravizo::testing
