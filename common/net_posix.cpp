/*
 * Implements the socket layer with POSIX calls, converting between the host-order Address and
 * sockaddr_in at each system call. Every descriptor is opened close-on-exec. TCP streams are made
 * non-blocking and given TCP_NODELAY at connect and accept, so a small frame leaves at once. Waits
 * go through pollFor, and TCP sends and every receive pass MSG_DONTWAIT, so those calls wait only
 * in poll, where the time-out applies. On the UDP side, IP_PKTINFO ancillary data reports the
 * local address a datagram arrived at and lets a reply leave from that same address.
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/net.h"

namespace ravizo::net {

namespace {

// Address keeps host byte order while the socket structures need network order, hence htonl/htons
// here and ntohl/ntohs in fromSockaddr.
sockaddr_in toSockaddr(const Address& a) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(a.ip);
    sa.sin_port = htons(a.port);
    return sa;
}

Address fromSockaddr(const sockaddr_in& sa) {
    return Address{ntohl(sa.sin_addr.s_addr), ntohs(sa.sin_port)};
}

// True when poll reports any event before the time-out, including an error or hang-up on fd, which
// the next call then meets; a time-out or a failure gives false. A signal restarts poll with the
// whole time-out again, and a negative time-out waits without limit.
bool pollFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    for (;;) {
        int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0 && errno == EINTR) continue;
        return rc > 0;
    }
}

// One datagram's header for recvmsg/sendmsg: address, one buffer, room for ancillary data.
msghdr messageHeader(sockaddr_in* address, iovec* buffer, char* control, std::size_t controlSize) {
    // msg_namelen tells recvmsg how much room the address has and tells sendmsg how long it is;
    // callers declare the control buffer aligned for cmsghdr, as the CMSG macros require.
    msghdr msg{};
    msg.msg_name = address;
    msg.msg_namelen = sizeof *address;
    msg.msg_iov = buffer;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = controlSize;
    return msg;
}

}  // namespace

std::string Address::ipText() const {
    in_addr a{htonl(ip)};
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// inet_pton needs a terminated string, hence the copy; it takes only the four-part dotted form, so
// "10.1" gives nullopt.
std::optional<std::uint32_t> parseIpv4(std::string_view dotted) {
    in_addr a{};
    if (inet_pton(AF_INET, std::string(dotted).c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

// Dotted text yields its one address without a lookup. For a name, asking only for stream sockets
// keeps getaddrinfo from listing each address again for other socket types; a failed lookup gives
// the empty list.
std::vector<std::uint32_t> resolve(std::string_view host) {
    std::vector<std::uint32_t> out;
    if (host.empty()) return out;
    if (auto ip = parseIpv4(host)) return {*ip};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &list) != 0) return out;
    for (addrinfo* ai = list; ai; ai = ai->ai_next)
        out.push_back(ntohl(reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr));
    freeaddrinfo(list);
    return out;
}

std::optional<std::uint32_t> sourceAddressFor(std::uint32_t ip) {
    auto probe = UdpSocket::open();
    if (!probe) return std::nullopt;
    // Connecting a datagram socket only picks the route; the port is never written to.
    sockaddr_in sa = toSockaddr(Address{ip, 9});
    if (::connect(probe->fd(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
        return std::nullopt;
    // After connect the system has bound the probe to the route's source address; an address of 0
    // means none was chosen. The probe closes when it leaves scope.
    auto local = probe->localAddress();
    if (!local || local->ip == 0) return std::nullopt;
    return local->ip;
}

Socket::~Socket() { close(); }

// The source is left at -1, so its destructor closes nothing.
Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

// The self-assignment check keeps a socket from closing its own descriptor; otherwise the held
// descriptor is closed before the new one is taken.
Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

// Resetting to -1 makes a second close, or the destructor after it, do nothing.
void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Socket::waitReadable(int timeoutMs) const { return pollFor(fd_, POLLIN, timeoutMs); }

std::optional<Address> Socket::localAddress() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
    return fromSockaddr(sa);
}

std::optional<UdpSocket> UdpSocket::open() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    UdpSocket s;
    s.fd_ = fd;
    return s;
}

// When bind fails, the socket is destroyed on return, which closes its descriptor.
std::optional<UdpSocket> UdpSocket::bind(std::uint16_t port, std::uint32_t ip) {
    auto s = open();
    if (!s) return std::nullopt;
    sockaddr_in sa = toSockaddr(Address{ip, port});
    if (::bind(s->fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return std::nullopt;
    return s;
}

// A datagram goes out in one call, so anything short of all its bytes counts as failure.
bool UdpSocket::sendTo(std::string_view bytes, const Address& to) const {
    sockaddr_in sa = toSockaddr(to);
    ssize_t n = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                         reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return n == static_cast<ssize_t>(bytes.size());
}

// Polls first, then reads without blocking, so readiness that vanishes before the read gives
// nullopt rather than a wait past the time-out. A datagram longer than maxLen comes back cut to
// maxLen bytes.
std::optional<std::string> UdpSocket::receiveFrom(Address* from, int timeoutMs,
                                                  std::size_t maxLen,
                                                  std::uint32_t* arrivedAt) const {
    if (!pollFor(fd_, POLLIN, timeoutMs)) return std::nullopt;
    std::string buf(maxLen, '\0');
    sockaddr_in sa{};
    iovec iov{buf.data(), buf.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    msghdr msg = messageHeader(&sa, &iov, control, sizeof control);
    ssize_t n;
    do {
        n = ::recvmsg(fd_, &msg, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return std::nullopt;
    buf.resize(static_cast<std::size_t>(n));
    buf.shrink_to_fit();  // callers may keep many datagrams; each holds its bytes, not maxLen
    if (from) *from = fromSockaddr(sa);
    if (arrivedAt) {
        *arrivedAt = 0;
        // Without reportArrivalAddress no IP_PKTINFO message arrives and the value stays 0; if
        // several arrive, the last one wins.
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO) continue;
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            // The local address (for a broadcast, the one that answers for it), not the header's.
            *arrivedAt = ntohl(info.ipi_spec_dst.s_addr);
        }
    }
    return buf;
}

bool UdpSocket::reportArrivalAddress() const {
    int one = 1;
    return ::setsockopt(fd_, IPPROTO_IP, IP_PKTINFO, &one, sizeof one) == 0;
}

bool UdpSocket::sendFrom(std::string_view bytes, const Address& to, std::uint32_t fromIp) const {
    // 0 means no preference, so the plain send is used.
    if (fromIp == 0) return sendTo(bytes, to);
    sockaddr_in sa = toSockaddr(to);
    iovec iov{const_cast<char*>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr msg = messageHeader(&sa, &iov, control, sizeof control);
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IP;
    c->cmsg_type = IP_PKTINFO;
    c->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    // The zeroed control buffer leaves the interface index at 0, so the route still picks the
    // interface; ipi_spec_dst fixes only the datagram's source address.
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(fromIp);
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    ssize_t n = ::sendmsg(fd_, &msg, MSG_NOSIGNAL);
    return n == static_cast<ssize_t>(bytes.size());
}

// SO_RCVBUFFORCE is tried only where the system defines it and succeeds only with the needed
// privilege; otherwise SO_RCVBUF is used, which the system limits to its cap.
bool UdpSocket::setReceiveBuffer(int bytes) const {
#ifdef SO_RCVBUFFORCE
    if (::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return true;
#endif
    return ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

std::optional<TcpStream> TcpStream::connect(const Address& to, int timeoutMs) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return std::nullopt;
    // Wrapping the descriptor at once means every failed path below closes it. The stream stays
    // non-blocking after a successful connect.
    TcpStream s(fd);
    sockaddr_in sa = toSockaddr(to);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        // EINPROGRESS means the handshake is under way. Writability marks its end, and SO_ERROR
        // tells whether it succeeded: a refused port, for example, leaves a nonzero err.
        if (errno != EINPROGRESS || !pollFor(fd, POLLOUT, timeoutMs)) return std::nullopt;
        int err = 0;
        socklen_t len = sizeof err;
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return std::nullopt;
    }
    s.setNoDelay();
    return s;
}

// Turns off Nagle's algorithm so a small frame or acknowledgement leaves at once instead of
// waiting for earlier data to be acknowledged; the setsockopt result is not checked.
void TcpStream::setNoDelay() const {
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// timeoutMs bounds each wait for buffer room, not the whole send, so a slowly draining payload may
// take longer in total. MSG_NOSIGNAL turns a closed peer into an error return instead of SIGPIPE.
// A time-out or an error gives false, possibly after part of the bytes has gone.
bool TcpStream::sendAll(std::string_view bytes, int timeoutMs) const {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && pollFor(fd_, POLLOUT, timeoutMs))
            continue;
        return false;
    }
    return true;
}

std::optional<std::size_t> TcpStream::receiveSome(char* buffer, std::size_t maxLen,
                                                  int timeoutMs) const {
    // Data that is already there is taken without asking poll first: in a lock-step
    // exchange the answer has often arrived while the caller was busy.
    for (bool waited = false;;) {
        ssize_t n = ::recv(fd_, buffer, maxLen, MSG_DONTWAIT);
        if (n > 0) return static_cast<std::size_t>(n);
        if (n < 0 && errno == EINTR) continue;
        // n == 0 is the peer's orderly close. Once the call has waited, a second EAGAIN ends it,
        // so one call never waits longer than one time-out.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK) || waited) return std::nullopt;
        if (!pollFor(fd_, POLLIN, timeoutMs)) return std::nullopt;
        waited = true;
    }
}

// The buffer is sized to maxLen and then cut to what arrived.
std::optional<std::string> TcpStream::receiveSome(std::size_t maxLen, int timeoutMs) const {
    std::string buf(maxLen, '\0');
    auto n = receiveSome(buf.data(), buf.size(), timeoutMs);
    if (!n) return std::nullopt;
    buf.resize(*n);
    return buf;
}

// Each partial receive gets its own time-out, so the whole read can take longer than timeoutMs:
// for size 6 arriving as 4 and then 2 bytes, the loop asks for 6 and then for 2. Bytes already
// received are dropped on failure, and size 0 returns empty without reading.
std::optional<std::string> TcpStream::receiveExact(std::size_t size, int timeoutMs) const {
    std::string out;
    out.reserve(size);
    while (out.size() < size) {
        auto part = receiveSome(size - out.size(), timeoutMs);
        if (!part) return std::nullopt;
        out += *part;
    }
    return out;
}

std::optional<Address> TcpStream::peerAddress() const {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getpeername(fd_, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return std::nullopt;
    return fromSockaddr(sa);
}

// SO_REUSEADDR lets the port be bound again while connections of an earlier listener linger in
// TIME_WAIT. A failed bind or listen destroys l, which closes the descriptor.
std::optional<TcpListener> TcpListener::listen(std::uint16_t port, std::uint32_t ip, int backlog) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    TcpListener l;
    l.fd_ = fd;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in sa = toSockaddr(Address{ip, port});
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return std::nullopt;
    if (::listen(fd, backlog) != 0) return std::nullopt;
    return l;
}

// Polling first bounds the wait by timeoutMs. accept4 makes the stream non-blocking and
// close-on-exec in the same call, and TCP_NODELAY is set as in connect.
std::optional<TcpStream> TcpListener::accept(int timeoutMs, Address* peer) const {
    if (!pollFor(fd_, POLLIN, timeoutMs)) return std::nullopt;
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return std::nullopt;
    if (peer) *peer = fromSockaddr(sa);
    TcpStream s(fd);
    s.setNoDelay();
    return s;
}

}  // namespace ravizo::net
