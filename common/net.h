// A thin layer over BSD sockets (IPv4): just what the engine, the tests and the benchmarks
// need. Every call that waits takes a time-out in milliseconds; nothing throws. A socket
// object belongs to one thread at a time; distinct objects may be used from any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravizo::net {

struct Address {
    std::uint32_t ip = 0;  // host byte order
    std::uint16_t port = 0;

    std::string ipText() const;  // dotted form
    bool operator==(const Address&) const = default;
};

// Dotted text or host name to IPv4 addresses; empty when it does not resolve.
std::vector<std::uint32_t> resolve(std::string_view host);
std::optional<std::uint32_t> parseIpv4(std::string_view dotted);

// The local address this host sends from to reach `ip` (the route's source address, so
// 127.0.0.1 for a peer on loopback); nullopt when there is no route. Sends nothing.
std::optional<std::uint32_t> sourceAddressFor(std::uint32_t ip);

// Owns one descriptor; closes it on destruction. Movable, not copyable.
class Socket {
public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void close();
    // Waits until the socket is readable; false on time-out or error.
    bool waitReadable(int timeoutMs) const;
    // Local address (after bind or first send).
    std::optional<Address> localAddress() const;

protected:
    int fd_ = -1;
};

class UdpSocket : public Socket {
public:
    // Bound to `port` on `ip` (0 = all addresses); port 0 lets the system choose.
    static std::optional<UdpSocket> bind(std::uint16_t port, std::uint32_t ip = 0);
    // Not bound; the system picks a port at the first send.
    static std::optional<UdpSocket> open();

    bool sendTo(std::string_view bytes, const Address& to) const;
    // The same with `fromIp` (one of this host's addresses) as the datagram's source, so a
    // reply leaves from the address its request arrived at; 0 leaves the choice to the route.
    bool sendFrom(std::string_view bytes, const Address& to, std::uint32_t fromIp) const;
    // One datagram (at most `maxLen` bytes of it) within the time-out, or nullopt.
    // `arrivedAt` gets the local address it was sent to (after reportArrivalAddress; else 0).
    std::optional<std::string> receiveFrom(Address* from, int timeoutMs,
                                           std::size_t maxLen = 65536,
                                           std::uint32_t* arrivedAt = nullptr) const;
    // Makes receiveFrom learn each datagram's local destination address.
    bool reportArrivalAddress() const;
    // Asks for a receive buffer of `bytes`: beyond the system's cap where the process may
    // (Linux, with CAP_NET_ADMIN), else up to the cap. False when the system refused both.
    bool setReceiveBuffer(int bytes) const;
};

class TcpStream : public Socket {
public:
    using Socket::Socket;
    // Connects; TCP_NODELAY is set on success. A negative time-out leaves the limit to the
    // system's own connect time-out.
    static std::optional<TcpStream> connect(const Address& to, int timeoutMs);

    // Sends every byte, waiting at most `timeoutMs` for room each time; false on failure.
    bool sendAll(std::string_view bytes, int timeoutMs) const;
    // Whatever arrives first (1 to maxLen bytes) within the time-out; nullopt on time-out,
    // error or orderly close.
    std::optional<std::string> receiveSome(std::size_t maxLen, int timeoutMs) const;
    // The same into the caller's buffer: the number of bytes stored (1 to maxLen).
    std::optional<std::size_t> receiveSome(char* buffer, std::size_t maxLen, int timeoutMs) const;
    // Exactly `size` bytes, each wait bounded by `timeoutMs`; nullopt otherwise.
    std::optional<std::string> receiveExact(std::size_t size, int timeoutMs) const;
    std::optional<Address> peerAddress() const;
    void setNoDelay() const;
};

class TcpListener : public Socket {
public:
    static std::optional<TcpListener> listen(std::uint16_t port, std::uint32_t ip = 0,
                                             int backlog = 128);
    std::optional<TcpStream> accept(int timeoutMs, Address* peer = nullptr) const;
};

inline constexpr std::uint32_t kLoopback = 0x7F000001;  // 127.0.0.1

}  // namespace ravizo::net
