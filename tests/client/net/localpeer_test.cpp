#include "client/net/localpeer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace ravizo::client {
namespace {

constexpr std::uint32_t kLoopback = 0x0100007F;  // 127.0.0.1 as it lies in memory

// Rows as Linux writes them: the peer's socket (127.0.0.1:40000 -> 127.0.0.1:11437, hex
// 9C40 and 2CAD) under several owners and states, beside rows that must not be taken.
TEST(LocalPeer, TheOwnerIsTheRowOfThePeersEnd) {
    const std::string header =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    const std::string listener =
        "   0: 00000000:2CAD 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 "
        "       0 4242 1 0000000000000000 100 0 0 10 0\n";
    const std::string ours =  // our own end of the connection, not the peer's
        "   1: 0100007F:2CAD 0100007F:9C40 01 00000000:00000000 00:00000000 00000000  1000 "
        "       0 4343 1 0000000000000000 20 4 30 10 -1\n";
    const auto peerRow = [](const std::string& uid, const std::string& inode) {
        return "   2: 0100007F:9C40 0100007F:2CAD 01 00000000:00000000 00:00000000 00000000  " +
               uid + "        0 " + inode + " 1 0000000000000000 20 4 30 10 -1\n";
    };
    const TcpEnd peer{kLoopback, 40000}, local{kLoopback, 11437};
    struct Case {
        std::string table;
        std::optional<uid_t> owner;
    } cases[] = {
        {header + listener + ours + peerRow("1000", "5151"), 1000},
        {header + listener + ours + peerRow("1001", "5151"), 1001},  // another account
        {header + listener + ours + peerRow("0", "5151"), 0},
        // Closed outright by its process: owner and inode 0, whoever it was.
        {header + listener + ours + peerRow("0", "0"), std::nullopt},
        {header + listener + ours, std::nullopt},
        // tcp6: a peer's IPv6 socket that reached 127.0.0.1 as ::ffff:127.0.0.1.
        {header + "   0: 0000000000000000FFFF00000100007F:9C40 "
                  "0000000000000000FFFF00000100007F:2CAD 01 00000000:00000000 00:00000000 "
                  "00000000  1002        0 6161 1\n",
         1002},
        {header + "   0: 00000000000000000000000001000000:9C40 "
                  "0000000000000000FFFF00000100007F:2CAD 01 00000000:00000000 00:00000000 "
                  "00000000  1002        0 6161 1\n",
         std::nullopt},  // ::1 is not 127.0.0.1
        {header + "   2: 0100007F:9C40 0100007F:2CAD 01 garbage\n", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(peerOwnerIn(c.table, peer, local), c.owner) << c.table;
}

TEST(LocalPeer, AConnectionFromThisProcessIsThisAccounts) {
    const int server = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(server, 1), 0);
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&address), &size), 0);
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const int accepted = ::accept(server, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    EXPECT_EQ(localPeerOwner(accepted), ::geteuid());
    ::shutdown(client, SHUT_WR);  // half closed, still held: still known
    EXPECT_EQ(localPeerOwner(accepted), ::geteuid());
    ::close(client);
    ::close(accepted);
    ::close(server);
}

}  // namespace
}  // namespace ravizo::client
