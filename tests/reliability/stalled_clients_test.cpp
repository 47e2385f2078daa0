// A hundred clients, each at an address of its own, start a transfer of each kind, accept
// the engine's connection and then never answer. They hold every slot transfers may have
// (70 of the 100; short commands are answered meanwhile), but only for the transfer
// time-out: then the engine closes their connections, drops what they began, runs the
// transfers that waited, and serves everyone again.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/transfer_client.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kClients = 100;

std::uint32_t clientIp(int i) { return pcAddress(i); }
std::string userName(int i) { return pcUser(i); }

TEST(StalledClients, HoldTheSlotsOnlyUntilTheTransferTimeOut) {
    EngineProcess engine(settingsWithPcs(kClients));
    const std::string file = randomBytes(100000, 7), archive = randomBytes(100000, 8);
    for (int i = 0; i < kClients; ++i) {
        const std::string user = makeUserFolders(engine, userName(i));
        writeFile(user + "/Disk/a.bin", file);
        writeFile(user + "/Save/1.zip", archive);
    }
    ASSERT_TRUE(engine.start());
    const auto before = snapshotTree(engine.storageRoot());

    std::vector<TransferListener> listeners;
    for (int i = 0; i < kClients; ++i) {
        listeners.emplace_back(clientIp(i));
        ASSERT_TRUE(listeners.back().listening()) << i;
    }
    // Downloads wait for the list's acknowledgement, uploads for the list, save uploads for
    // the first frame, save downloads for the acknowledgement of the id.
    const char* kinds[] = {"userdown|%s|%s|\\|a.bin*", "userup|%s|%s|\\", "upsave|%s|%s|2.zip",
                           "downsave|%s|%s|1"};
    for (int i = 0; i < kClients; ++i) {
        char command[128];
        std::snprintf(command, sizeof command, kinds[i % 4], listeners[i].host().c_str(),
                      userName(i).c_str());
        sendCommand(command, clientIp(i));
    }
    std::vector<net::TcpStream> streams;
    for (int i = 0; i < kClients; ++i) {
        auto stream = listeners[i].accept(10000);
        ASSERT_TRUE(stream) << i;
        streams.push_back(std::move(*stream));
    }

    // Within the client's 2 s wait, though the stalled transfers hold their slots.
    EXPECT_EQ(request("diskinfo", 2000), "diskinfo|512|0");
    for (int i = 0; i < kClients; ++i) {
        // What the engine sent before it gave up; it waits at most 5 s for anything.
        readUntilClosed(streams[i], 8000);
        EXPECT_TRUE(closedByPeer(streams[i], 0)) << "still open: client " << i;
    }
    // Nothing begun by the stalled clients stays behind, temporary files included.
    EXPECT_EQ(snapshotTree(engine.storageRoot()), before);

    // Everyone is served again.
    auto down = startTransfer(listeners[0], "userdown|" + listeners[0].host() + "|" + userName(0) +
                                                "|\\|a.bin*");
    ASSERT_TRUE(down);
    const DownloadResult result = playDownload(*down);
    EXPECT_TRUE(result.complete);
    ASSERT_EQ(result.files.size(), 1u);
    EXPECT_TRUE(result.files[0].bytes == file);
    EXPECT_EQ(request("dirlist|" + userName(5) + "|\\", 2000, clientIp(5)), "dirlist|*a.bin|0*");
}

}  // namespace
}  // namespace ravizo::testing
