/*
 * Finds which local user owns the far end of a TCP connection by matching the socket's two ends
 * against the rows of the kernel's TCP tables. localPeerOwner reads this socket's own and peer
 * addresses, then passes each table's text to peerOwnerIn. peerOwnerIn parses the two address
 * columns of each row with parseEnd and returns the uid of the first row whose ends are the
 * swapped pair. Matching works on any text and does no file access, so it can be fed a table
 * directly.
 */
#include "client/net/localpeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace ravizo::client {

namespace {

constexpr std::string_view kMappedPrefix = "0000000000000000FFFF0000";

// True only when all of text is hex digits: from_chars fails on an empty view, and the end check
// rejects trailing characters, so "1F:" fails where "1F" gives 31.
bool hexNumber(std::string_view text, std::uint32_t* value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), *value, 16);
    return error == std::errc() && end == text.data() + text.size();
}

// "0100007F:2CAD" (tcp) or "0000000000000000FFFF00000100007F:2CAD" (tcp6, IPv4-mapped).
std::optional<TcpEnd> parseEnd(std::string_view text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view address = text.substr(0, colon);
    // A 32-digit tcp6 address passes only with the mapped prefix and is cut to its last 8 digits;
    // any other IPv6 address gives nullopt, so only IPv4 ends can match.
    if (address.size() == 32) {
        if (address.substr(0, kMappedPrefix.size()) != kMappedPrefix) return std::nullopt;
        address.remove_prefix(kMappedPrefix.size());
    }
    std::uint32_t ip = 0, port = 0;
    // The port is read into 32 bits so that a value such as "10000" (65536) is rejected here
    // rather than wrapped by the cast below.
    if (address.size() != 8 || !hexNumber(address, &ip) ||
        !hexNumber(text.substr(colon + 1), &port) || port > 0xFFFF)
        return std::nullopt;
    return TcpEnd{ip, static_cast<std::uint16_t>(port)};
}

bool sameEnd(const TcpEnd& a, const TcpEnd& b) {
    return a.address == b.address && a.port == b.port;
}

// A missing or unreadable file yields an empty string, which peerOwnerIn sees as a table with no
// rows and answers with nullopt.
std::string readAll(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::optional<uid_t> peerOwnerIn(std::string_view table, TcpEnd peer, TcpEnd ours) {
    // Rows: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...".
    for (std::size_t start = table.find('\n'); start != std::string_view::npos;) {
        // start sits on the newline before each row, so the header line is skipped. For the last
        // row end is npos, the length wraps large and substr clamps it to the text's end; start
        // then becomes npos and the loop stops.
        const std::size_t end = table.find('\n', start + 1);
        std::istringstream row(std::string(table.substr(start + 1, end - start - 1)));
        start = end;
        // A row with fewer than ten columns, such as the empty text after a final newline, fails
        // extraction and is skipped.
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        if (!(row >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
              timeout >> inode))
            continue;
        const std::optional<TcpEnd> l = parseEnd(local), r = parseEnd(remote);
        if (!l || !r || !sameEnd(*l, peer) || !sameEnd(*r, ours)) continue;
        // A socket no process holds any more (inode 0) shows no true owner.
        std::uint32_t owner = 0;
        const auto [at, error] = std::from_chars(uid.data(), uid.data() + uid.size(), owner);
        // The first matching row decides: a malformed uid or inode "0" returns nullopt without
        // looking at later rows.
        if (error != std::errc() || at != uid.data() + uid.size() || inode == "0")
            return std::nullopt;
        return static_cast<uid_t>(owner);
    }
    return std::nullopt;
}

std::optional<uid_t> localPeerOwner(int fd) {
    sockaddr_in local{}, remote{};
    socklen_t localSize = sizeof local, remoteSize = sizeof remote;
    // Both names must come back as AF_INET; an IPv6 socket reports AF_INET6 and gives nullopt.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remoteSize) != 0 ||
        local.sin_family != AF_INET || remote.sin_family != AF_INET)
        return std::nullopt;
    const TcpEnd ours{local.sin_addr.s_addr, ntohs(local.sin_port)};
    const TcpEnd peer{remote.sin_addr.s_addr, ntohs(remote.sin_port)};
    for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"})
        if (std::optional<uid_t> owner = peerOwnerIn(readAll(path), peer, ours)) return owner;
    return std::nullopt;
}

}  // namespace ravizo::client
