// Load generator for the engine's datagram port: N client sockets send "diskinfo" for a
// fixed time, closed-loop (each waits for its reply) or paced to a total rate, and the
// program prints requests per second and latency percentiles.
//
//   udp_load [--clients N] [--seconds S] [--rate R] [--host 127.0.0.1]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/codec.h"
#include "common/net.h"

using namespace ravizo;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    int clients = 50;
    double seconds = 10;
    double rate = 0;  // total requests per second; 0 = closed loop
    std::string host = "127.0.0.1";
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--clients")) clients = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--seconds")) seconds = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--rate")) rate = std::atof(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--host")) host = argv[i + 1];
    }
    auto ip = net::parseIpv4(host);
    if (!ip || clients < 1 || seconds <= 0) {
        std::fprintf(stderr, "usage: udp_load [--clients N] [--seconds S] [--rate R] [--host IP]\n");
        return 2;
    }
    const net::Address engine{*ip, 11436};
    const std::string datagram = packText("diskinfo");
    std::mutex mutex;
    std::vector<double> latencies;
    std::atomic<long> lost{0};
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(seconds));

    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            // On loopback each client takes an address of its own (127.7.x.y), as PCs have:
            // the engine lets one address queue only a few datagrams.
            const std::uint32_t own = 0x7F070001 + static_cast<std::uint32_t>(c);
            auto sock = net::UdpSocket::bind(0, (*ip >> 24) == 127 ? own : 0);
            if (!sock) return;
            std::vector<double> mine;
            const auto interval = rate > 0 ? std::chrono::duration<double>(clients / rate)
                                           : std::chrono::duration<double>(0);
            auto next = start + std::chrono::duration_cast<Clock::duration>(interval * c / clients);
            while (Clock::now() < end) {
                if (rate > 0) {
                    std::this_thread::sleep_until(next);
                    next += std::chrono::duration_cast<Clock::duration>(interval);
                }
                auto t0 = Clock::now();
                sock->sendTo(datagram, engine);
                auto reply = sock->receiveFrom(nullptr, 2000);
                if (!reply) {
                    ++lost;
                    continue;
                }
                mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            std::lock_guard lock(mutex);
            latencies.insert(latencies.end(), mine.begin(), mine.end());
        });
    }
    for (auto& t : threads) t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        if (latencies.empty()) return 0.0;
        return latencies[std::min(latencies.size() - 1,
                                  static_cast<std::size_t>(p / 100.0 * latencies.size()))];
    };
    std::printf("clients=%d seconds=%.1f target_rate=%s\n", clients, elapsed,
                rate > 0 ? std::to_string(static_cast<int>(rate)).c_str() : "closed-loop");
    std::printf("replies=%zu lost=%ld requests_per_second=%.1f\n", latencies.size(), lost.load(),
                latencies.size() / elapsed);
    std::printf("latency_ms p50=%.3f p90=%.3f p99=%.3f max=%.3f\n", pct(50), pct(90), pct(99),
                latencies.empty() ? 0.0 : latencies.back());
    return 0;
}
