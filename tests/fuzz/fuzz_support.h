// Shared pieces of the fuzz targets: a scratch folder for the run, and the far end of a
// connection that feeds the fuzzed bytes to a reader in this process.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

#include "common/net.h"
#include "support/temp_dir.h"

namespace ravizo::fuzz {

// One scratch folder for the whole run, named after this process and removed when the
// fuzzer exits normally (or by the next run when it did not: a fuzzer that finds a crash or
// times out leaves by _Exit, past every destructor, and a folder in /dev/shm would hold
// memory until the machine restarts). It lies in memory where the
// system offers that (/dev/shm): the targets write and flush files for every input, and a
// disk would make that the bottleneck.
inline const std::string& scratchFolder() {
    static const testing::TempDir dir = [] {
        std::error_code ec;
        const bool inMemory =
            std::filesystem::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0;
        const std::filesystem::path base =
            inMemory ? "/dev/shm" : std::filesystem::temp_directory_path();
        testing::removeAbandonedScratch(base, "ravizo-fuzz-");
        return testing::TempDir(base, "ravizo-fuzz-" + std::to_string(getpid()) + "-");
    }();
    return dir.path();
}

// A connected pair of stream sockets. The reader under test gets `stream()`; a thread of
// this object plays the peer: it sends `bytes` in pieces whose sizes follow `pieceSeed`,
// takes in whatever the reader sends back, and half-closes once everything went out, so
// the reader sees the end of the stream instead of waiting for its time-out. The destructor
// closes the reader's end and waits for the peer.
class StreamPeer {
public:
    StreamPeer(std::string_view bytes, std::uint32_t pieceSeed) {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
        stream_ = net::TcpStream(fds[0]);
        peer_ = net::TcpStream(fds[1]);
        thread_ = std::thread([this, bytes, pieceSeed] { play(bytes, pieceSeed); });
    }
    ~StreamPeer() {
        stream_.close();
        if (thread_.joinable()) thread_.join();
    }
    StreamPeer(const StreamPeer&) = delete;
    StreamPeer& operator=(const StreamPeer&) = delete;

    bool valid() const { return stream_.valid(); }
    const net::TcpStream& stream() const { return stream_; }

private:
    // One poll loop for both directions: a peer that only sent would stall a reader whose
    // replies fill the socket, and the two would wait on each other until the time-out.
    void play(std::string_view bytes, std::uint32_t seed) {
        char sink[65536];
        bool open = true;
        if (bytes.empty()) shutdown(peer_.fd(), SHUT_WR);
        while (open) {
            pollfd p{peer_.fd(), static_cast<short>(POLLIN | (bytes.empty() ? 0 : POLLOUT)), 0};
            if (poll(&p, 1, 5000) <= 0) break;
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = recv(peer_.fd(), sink, sizeof sink, MSG_DONTWAIT);
                open = n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR));
            }
            if (open && !bytes.empty() && (p.revents & POLLOUT)) {
                seed = seed * 1103515245u + 12345u;
                const std::size_t piece = std::min<std::size_t>(bytes.size(), 1 + (seed >> 16) % 70000);
                const ssize_t n = send(peer_.fd(), bytes.data(), piece, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
                if (n < 0 && errno != EAGAIN && errno != EINTR) bytes = {};
                if (bytes.empty()) shutdown(peer_.fd(), SHUT_WR);
            }
        }
    }

    net::TcpStream stream_;
    net::TcpStream peer_;
    std::thread thread_;
};

}  // namespace ravizo::fuzz
