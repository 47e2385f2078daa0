// Which local account holds the other end of a TCP connection from this computer. Linux
// lists every TCP socket with its owner in /proc/net/tcp and /proc/net/tcp6; the peer's is
// the row whose local end is our remote end and whose remote end is our local one. Any
// thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string_view>

namespace ravizo::client {

// One end of a TCP connection over IPv4: the address as it lies in memory (network order)
// and the port in host order.
struct TcpEnd {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};

// The owner of the socket whose local end is `peer` and remote end `ours`, from the text of
// /proc/net/tcp or /proc/net/tcp6 (IPv4-mapped rows); nullopt when no row matches or the
// matching socket is held by no process any more (it shows inode 0 and owner 0, root's,
// whoever had it).
std::optional<uid_t> peerOwnerIn(std::string_view table, TcpEnd peer, TcpEnd ours);

// The owner of the far end of the connected IPv4 socket `fd`, when that end is on this
// computer and a process still holds it; nullopt otherwise.
std::optional<uid_t> localPeerOwner(int fd);

}  // namespace ravizo::client
