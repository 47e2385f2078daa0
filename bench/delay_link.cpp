// A link with a fixed one-way delay and rate between two network namespaces, for kernels
// without sch_netem: one TUN device in each namespace, every IP packet read from one is
// written to the other once the link's departure rule (delay_line.h) says it is due.
//
//   delay_link [--delay-ms 0.2] [--rate-mbit 1000] [--limit 1000] [--mtu 9000] [--spin-us 50]
//              [--fifo] NETNS:DEV NETNS:DEV
//
// NETNS is a name under /var/run/netns (empty: this process's own); DEV a TUN device there,
// made beforehand (`ip tuntap add dev DEV mode tun`) or made here. The program sets each
// device's MTU; addresses and routes are the caller's. It prints "ready" once both are open,
// and on SIGTERM or SIGINT the packets, bytes and drops of each direction and how late
// packets left against their due time.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "delay_line.h"

using ravizo::bench::DelayLine;

namespace {

volatile sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "delay_link: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

// Opens DEV as a TUN device inside NETNS and sets its MTU; the thread goes back to the
// namespace it started in, the descriptor stays bound to the device.
int openTun(const std::string& end, int mtu) {
    const auto colon = end.find(':');
    const std::string netns = colon == std::string::npos ? "" : end.substr(0, colon);
    const std::string dev = colon == std::string::npos ? end : end.substr(colon + 1);
    if (dev.empty() || dev.size() >= IFNAMSIZ) {
        errno = EINVAL;
        fail("device name '" + dev + "'");
    }
    const int home = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) fail("/proc/self/ns/net");
    if (!netns.empty()) {
        if (netns.find('/') != std::string::npos) {
            errno = EINVAL;
            fail("namespace name '" + netns + "'");
        }
        const int ns = open(("/var/run/netns/" + netns).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0) fail("namespace " + netns);
        close(ns);
    }
    const int fd = open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) fail("/dev/net/tun");
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::memcpy(ifr.ifr_name, dev.c_str(), dev.size());
    if (ioctl(fd, TUNSETIFF, &ifr) != 0) fail("TUNSETIFF " + dev);
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifr.ifr_mtu = mtu;
    if (sock < 0 || ioctl(sock, SIOCSIFMTU, &ifr) != 0) fail("MTU of " + dev);
    close(sock);
    if (setns(home, CLONE_NEWNET) != 0) fail("back to the starting namespace");
    close(home);
    return fd;
}

// Lateness of departures against their due time, in microsecond steps up to 100 ms.
class Lateness {
public:
    void add(int64_t ns) {
        const auto us = static_cast<size_t>(std::max<int64_t>(ns, 0) / 1000);
        ++counts_[std::min(us, counts_.size() - 1)];
        ++total_;
        maxNs_ = std::max(maxNs_, ns);
    }
    // Microseconds below which `fraction` of the departures fell.
    size_t percentileUs(double fraction) const {
        uint64_t seen = 0;
        for (size_t us = 0; us < counts_.size(); ++us) {
            seen += counts_[us];
            if (seen >= fraction * total_ && seen > 0) return us + 1;
        }
        return counts_.size();
    }
    uint64_t total() const { return total_; }
    int64_t maxNs() const { return maxNs_; }

private:
    std::vector<uint64_t> counts_ = std::vector<uint64_t>(100'000);
    uint64_t total_ = 0;
    int64_t maxNs_ = 0;
};

// One direction: packets read from `in` wait in a ring of MTU-sized slots until due.
struct Direction {
    Direction(const char* from, int inFd, int outFd, const DelayLine& rule, size_t limit,
              size_t packetBytes)
        : name(from), in(inFd), out(outFd), line(rule), mtu(packetBytes),
          stride(packetBytes + 1), data(limit * stride), length(limit), due(limit) {}

    bool empty() const { return count == 0; }
    int64_t headDue() const { return due[head]; }

    // Reads what the kernel has queued, a bounded batch so the other side gets its turn.
    void receive() {
        for (int batch = 0; batch < 64; ++batch) {
            const size_t slot = (head + count) % length.size();
            if (count == length.size()) spare.resize(stride);
            unsigned char* buffer = count < length.size() ? &data[slot * stride] : spare.data();
            // One byte more than the MTU: a longer packet (a device whose MTU was raised
            // behind the relay's back) shows as such instead of going on cut short.
            const ssize_t n = read(in, buffer, stride);
            if (n < 0) {
                if (errno != EAGAIN && errno != EINTR) noteError();
                return;
            }
            if (static_cast<size_t>(n) > mtu) {
                ++drops;
                continue;
            }
            const auto when = line.admit(nowNs(), static_cast<size_t>(n));
            if (!when) {
                ++drops;
                continue;
            }
            length[slot] = static_cast<size_t>(n);
            due[slot] = *when;
            ++count;
        }
    }

    // Hands on every packet due by now.
    void send(Lateness& lateness) {
        while (count > 0) {
            const int64_t now = nowNs();
            if (due[head] > now) return;
            if (write(out, &data[head * stride], length[head]) < 0) noteError();
            else {
                ++packets;
                bytes += length[head];
            }
            lateness.add(now - due[head]);
            line.left();
            head = (head + 1) % length.size();
            --count;
        }
    }

    void noteError() {
        ++errors;
        lastError = errno;
    }

    const char* name;
    int in, out;
    DelayLine line;
    size_t mtu;
    size_t stride;  // a slot: the MTU and one byte to see a longer packet by
    std::vector<unsigned char> data;
    std::vector<size_t> length;
    std::vector<int64_t> due;
    std::vector<unsigned char> spare;  // where a packet that will be dropped is read
    size_t head = 0, count = 0;
    uint64_t packets = 0, bytes = 0, drops = 0, errors = 0;
    int lastError = 0;
};

int usage() {
    std::fprintf(stderr,
                 "usage: delay_link [--delay-ms MS] [--rate-mbit N] [--limit PACKETS] [--mtu N]\n"
                 "                  [--spin-us N] [--fifo] NETNS:DEV NETNS:DEV\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    double delayMs = 0.2, rateMbit = 1000, spinUs = 50;
    long limit = 1000, mtu = 9000;
    bool fifo = false;
    std::vector<std::string> ends;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--delay-ms" && hasValue) delayMs = std::atof(argv[++i]);
        else if (arg == "--rate-mbit" && hasValue) rateMbit = std::atof(argv[++i]);
        else if (arg == "--limit" && hasValue) limit = std::atol(argv[++i]);
        else if (arg == "--mtu" && hasValue) mtu = std::atol(argv[++i]);
        else if (arg == "--spin-us" && hasValue) spinUs = std::atof(argv[++i]);
        else if (arg == "--fifo") fifo = true;
        else if (arg.starts_with("--")) return usage();
        else ends.push_back(arg);
    }
    // Written so that a value that is not a number fails too.
    if (ends.size() != 2 || !(delayMs >= 0 && delayMs <= 10'000) ||
        !(rateMbit >= 0 && rateMbit <= 1'000'000) || limit < 1 || limit > 100'000 || mtu < 576 ||
        mtu > 65'535 || !(spinUs >= 0 && spinUs <= 1000)) {
        return usage();
    }

    // Timer slack would add up to 50 us to every wake-up.
    prctl(PR_SET_TIMERSLACK, 1UL);
    if (fifo) {
        sched_param param{};
        param.sched_priority = 10;
        // Without it (no real-time budget here) departures may come later under load.
        if (sched_setscheduler(0, SCHED_FIFO, &param) != 0) {
            std::fprintf(stderr, "delay_link: SCHED_FIFO refused (%s); going on without it\n",
                         std::strerror(errno));
            fifo = false;
        }
    }
    const int a = openTun(ends[0], static_cast<int>(mtu));
    const int b = openTun(ends[1], static_cast<int>(mtu));

    // The stop signals arrive only inside ppoll, so a stop is never missed between checks.
    sigset_t stops, waiting;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    sigprocmask(SIG_BLOCK, &stops, &waiting);
    sigdelset(&waiting, SIGTERM);
    sigdelset(&waiting, SIGINT);
    struct sigaction action{};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    const auto delayNs = static_cast<int64_t>(delayMs * 1e6);
    const auto rate = static_cast<int64_t>(rateMbit * 1e6);
    const DelayLine line(delayNs, rate, static_cast<size_t>(limit));
    Direction ab(ends[0].c_str(), a, b, line, limit, mtu);
    Direction ba(ends[1].c_str(), b, a, line, limit, mtu);
    Lateness lateness;
    const auto spinNs = static_cast<int64_t>(spinUs * 1000);

    std::printf("delay_link: ready: %s <-> %s, delay %.3f ms, rate %.0f Mbit/s, limit %ld "
                "packets, MTU %ld%s\n",
                ends[0].c_str(), ends[1].c_str(), delayMs, rateMbit, limit, mtu,
                fifo ? ", SCHED_FIFO" : "");
    std::fflush(stdout);

    pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
    while (!stopRequested) {
        ab.send(lateness);
        ba.send(lateness);
        // Sleep until shortly before the next departure, then watch the clock.
        timespec timeout{};
        timespec* wait = nullptr;
        if (!ab.empty() || !ba.empty()) {
            int64_t next = INT64_MAX;
            if (!ab.empty()) next = ab.headDue();
            if (!ba.empty()) next = std::min(next, ba.headDue());
            const int64_t left = std::max<int64_t>(next - nowNs() - spinNs, 0);
            timeout = {static_cast<time_t>(left / 1'000'000'000),
                       static_cast<long>(left % 1'000'000'000)};
            wait = &timeout;
        }
        const int ready = ppoll(fds, 2, wait, &waiting);
        if (ready < 0 && errno != EINTR) fail("ppoll");
        if (ready > 0) {
            if (fds[0].revents & POLLIN) ab.receive();
            if (fds[1].revents & POLLIN) ba.receive();
            if ((fds[0].revents | fds[1].revents) & (POLLERR | POLLHUP | POLLNVAL)) break;
        }
    }

    for (const Direction* d : {&ab, &ba}) {
        std::printf("delay_link: %s -> %s: %llu packets, %llu bytes, %llu dropped, "
                    "%llu errors%s%s\n",
                    d->name, d == &ab ? ba.name : ab.name,
                    static_cast<unsigned long long>(d->packets),
                    static_cast<unsigned long long>(d->bytes),
                    static_cast<unsigned long long>(d->drops),
                    static_cast<unsigned long long>(d->errors), d->errors ? ", last: " : "",
                    d->errors ? std::strerror(d->lastError) : "");
    }
    if (lateness.total() == 0)
        std::printf("delay_link: no packet left\n");
    else
        std::printf("delay_link: left after their due time: median < %zu us, 99%% < %zu us, "
                    "99.9%% < %zu us, max %.1f us (%llu packets)\n",
                    lateness.percentileUs(0.5), lateness.percentileUs(0.99),
                    lateness.percentileUs(0.999), lateness.maxNs() / 1000.0,
                    static_cast<unsigned long long>(lateness.total()));
    rusage used{};
    getrusage(RUSAGE_SELF, &used);
    std::printf("delay_link: processor time %.2f s user, %.2f s system\n",
                used.ru_utime.tv_sec + used.ru_utime.tv_usec / 1e6,
                used.ru_stime.tv_sec + used.ru_stime.tv_usec / 1e6);
    return 0;
}
