// Load benchmark: a café's worth of clients doing the realistic mix of
// tests/support/load_mix.h against a fresh engine on loopback, for a minute by default.
// Prints the request and transfer rates, latency percentiles per kind of request, what was
// lost or wrong, and the engine's resident memory at the start, every ten seconds, at the
// end and at its peak.
//
// With --hostile, the hostile guests of hostile_guests.h run beside the honest clients for
// the whole mix (all of them, or those named with --attackers), each reports what it sent
// and how many answers it got, and the engine's peak open descriptors and threads are
// printed too. The last line sums up the honest side: p50 and p99 of the mix and the
// engine's peak resident memory (VmHWM) over the whole run.
//
//   load_mix [--clients N] [--seconds S] [--hostile] [--attackers NAME,NAME,...]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "engine/passwords.h"
#include "hostile_guests.h"
#include "support/load_mix.h"

using namespace ravizo;

int main(int argc, char** argv) {
    testing::LoadOptions options{200, 60};
    bool hostile = false, usage = false;
    std::vector<bench::Attacker> attackers;
    bench::parseAttackers("all", &attackers);
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--hostile")) hostile = true;
        else if (i + 1 < argc && !std::strcmp(argv[i], "--clients")) options.clients = std::atoi(argv[++i]);
        else if (i + 1 < argc && !std::strcmp(argv[i], "--seconds")) options.seconds = std::atof(argv[++i]);
        else if (i + 1 < argc && !std::strcmp(argv[i], "--attackers")) {
            hostile = true;
            if (!bench::parseAttackers(argv[++i], &attackers)) usage = true;
        } else usage = true;
    }
    if (usage || options.clients < 1 || options.clients > 250 || options.seconds <= 0) {
        std::fprintf(stderr,
                     "usage: load_mix [--clients 1..250] [--seconds S] [--hostile] "
                     "[--attackers NAME,...]\n  attackers (default all): %s\n",
                     bench::attackerNames().c_str());
        return 2;
    }
    std::string settings = testing::loadSettings(options.clients);
    if (hostile) {
        const std::optional<std::string> hash =
            engine::hashPassword(bench::HostileGuests::kPassword);
        if (!hash) return 1;
        settings += bench::HostileGuests::accountSettings(*hash);
    }
    testing::EngineProcess engine(settings);
    if (!engine.start()) {
        std::fprintf(stderr, "load_mix: engine did not start (is UDP 11436 free?)\n");
        return 1;
    }
    std::atomic<bool> done{false};
    std::vector<long> samples;  // engine RSS every 10 s, from the start of the logins
    long peakFds = 0, peakThreads = 0;
    std::thread sampler([&] {
        const std::string fds = "/proc/" + std::to_string(engine.pid()) + "/fd";
        while (!done) {
            samples.push_back(testing::processStatusKiB(engine.pid(), "VmRSS"));
            for (int i = 0; i < 100 && !done; ++i) {
                if (i % 10 == 0) {
                    long n = 0;
                    std::error_code ec;
                    for (std::filesystem::directory_iterator it(fds, ec), end; !ec && it != end;
                         it.increment(ec))
                        ++n;
                    peakFds = std::max(peakFds, n);
                    peakThreads =
                        std::max(peakThreads, testing::processStatusKiB(engine.pid(), "Threads"));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        }
    });
    auto guests = hostile ? std::make_unique<bench::HostileGuests>(attackers) : nullptr;
    const testing::LoadReport report = testing::runLoadMix(engine, options);
    done = true;
    sampler.join();
    if (guests) {
        guests->stop();
        guests->report(stdout);
    }
    // After the guests stopped, so what they cost to the end counts.
    const long peakKiB = testing::processStatusKiB(engine.pid(), "VmHWM");

    std::printf("clients=%d seconds=%.1f requests=%llu transfers=%llu lost=%llu wrong=%llu\n",
                options.clients, report.seconds, static_cast<unsigned long long>(report.requests),
                static_cast<unsigned long long>(report.transfers),
                static_cast<unsigned long long>(report.lost),
                static_cast<unsigned long long>(report.wrong));
    std::printf("requests_per_second=%.1f transfers_per_second=%.1f\n",
                report.requests / report.seconds, report.transfers / report.seconds);
    const std::vector<double> all = testing::mixLatencies(report);
    std::printf("%-16s %7s %9s %9s %9s %9s\n", "kind", "count", "p50_ms", "p90_ms", "p99_ms", "max_ms");
    auto row = [](const char* kind, const std::vector<double>& values) {
        std::printf("%-16s %7zu %9.1f %9.1f %9.1f %9.1f\n", kind, values.size(),
                    testing::percentile(values, 50), testing::percentile(values, 90),
                    testing::percentile(values, 99), testing::percentile(values, 100));
    };
    for (const auto& [word, values] : report.latencyMs) row(word.c_str(), values);
    row("all (mix)", all);
    std::printf("engine_rss_kib start=%ld end=%ld peak=%ld every_10s=", report.rssStartKiB,
                report.rssEndKiB, report.rssPeakKiB);
    for (long kib : samples) std::printf("%ld ", kib);
    std::printf("\n");
    std::printf("engine_peak open_descriptors=%ld threads=%ld (sampled every second)\n", peakFds,
                peakThreads);
    // Without a single answer there is no latency to give, and 0 would read as fast.
    char p50[32] = "-", p99[32] = "-";
    if (!all.empty()) {
        std::snprintf(p50, sizeof p50, "%.1f", testing::percentile(all, 50));
        std::snprintf(p99, sizeof p99, "%.1f", testing::percentile(all, 99));
    }
    std::printf("honest answered=%zu p50_ms=%s p99_ms=%s lost=%llu wrong=%llu "
                "engine_peak_rss_kib=%ld\n",
                all.size(), p50, p99, static_cast<unsigned long long>(report.lost),
                static_cast<unsigned long long>(report.wrong), peakKiB);
    for (const std::string& fault : report.faults) std::printf("fault: %s\n", fault.c_str());
    return report.lost == 0 && report.wrong == 0 ? 0 : 1;
}
