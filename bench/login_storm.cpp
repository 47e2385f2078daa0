// Login storm: N accounts logging in from C concurrent sockets against a fresh engine, beside
// the time of one password check measured in this process with the engine's own code. The
// accounts are written into the settings file (the engine takes only a few registrations an
// hour) and each logs in from an address of its own, as the PCs of a café do (one address
// may have only two checks under way).
// Password hashing bounds the rate at (hash slots / single-check time); the engine's peak
// memory should grow with the hash slots (cores), not with the 100 worker slots.
//
//   login_storm [--accounts N] [--clients C]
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

#include "engine/login_date.h"
#include "engine/passwords.h"
#include "support/engine_process.h"

using namespace ravizo;
using Clock = std::chrono::steady_clock;

namespace {

double millisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

constexpr const char* kPassword = "bench-password";
constexpr std::uint32_t kFirstPcIp = 0x7F070001;  // 127.7.0.1

std::string userName(int i) { return "STORM" + std::to_string(i); }
std::uint32_t pcAddress(int i) { return kFirstPcIp + static_cast<std::uint32_t>(i); }

std::string settingsWith(int accounts, const std::string& hash) {
    std::string ini = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";
    for (int i = 0; i < accounts; ++i) ini += "[" + userName(i) + "]\r\nPASSWORD=" + hash + "\r\n";
    ini += "[USERLOGINTIME]\r\n";
    const std::string today = engine::todayLoginDate();
    for (int i = 0; i < accounts; ++i) ini += userName(i) + "=" + today + "\r\n";
    return ini;
}

// Runs `body(i)` for i in [0, count) on `threads` threads, each taking the next i.
template <typename Body>
void runSpread(int count, int threads, Body body) {
    std::atomic<int> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            for (int i; (i = next++) < count;) body(i);
        });
    for (auto& t : pool) t.join();
}

}  // namespace

int main(int argc, char** argv) {
    int accounts = 500, clients = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--accounts")) accounts = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--clients")) clients = std::atoi(argv[i + 1]);
    }
    if (accounts < 1 || accounts > 1000000 || clients < 1) {
        std::fprintf(stderr, "usage: login_storm [--accounts N] [--clients C]\n");
        return 2;
    }

    // One check at a time in this process: what a single login costs in hashing.
    const std::string hash = *engine::hashPassword(kPassword);
    std::vector<double> singles;
    for (int i = 0; i < 9; ++i) {
        auto t0 = Clock::now();
        engine::checkPassword(hash, kPassword);
        singles.push_back(millisSince(t0));
    }
    std::sort(singles.begin(), singles.end());
    const double singleMs = singles[singles.size() / 2];
    const unsigned slots = engine::passwordHashSlots();
    const double bound = slots * 1000.0 / singleMs;
    // The same checks on every slot at once: how far the hardware scales (argon2 is
    // memory-bound, so two cores need not give twice the rate).
    constexpr int kParallelChecks = 40;
    const auto parallelStart = Clock::now();
    runSpread(kParallelChecks, static_cast<int>(slots),
              [&](int) { engine::checkPassword(hash, kPassword); });
    const double parallelRate = kParallelChecks * 1000.0 / millisSince(parallelStart);

    testing::EngineProcess engine(settingsWith(accounts, hash));
    if (!engine.start()) {
        std::fprintf(stderr, "login_storm: engine did not start (is UDP 11436 free?)\n");
        return 1;
    }
    const long idleKib = testing::processStatusKiB(engine.pid(), "VmRSS");
    std::atomic<int> failed{0};

    std::mutex mutex;
    std::vector<double> latencies;
    const auto stormStart = Clock::now();
    runSpread(accounts, clients, [&](int i) {
        auto t0 = Clock::now();
        auto reply = testing::request("userlogin|" + userName(i) + "|" + kPassword, 60000,
                                      pcAddress(i));
        const double ms = millisSince(t0);
        if (reply != "userloginok") ++failed;
        std::lock_guard lock(mutex);
        latencies.push_back(ms);
    });
    const double stormMs = millisSince(stormStart);
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        return latencies[std::min(latencies.size() - 1, static_cast<std::size_t>(p / 100.0 * latencies.size()))];
    };
    const double rate = accounts * 1000.0 / stormMs;

    std::printf("accounts=%d clients=%d hash_slots=%u failed=%d\n", accounts, clients, slots,
                failed.load());
    std::printf("single_check_ms=%.1f bound=%.1f logins/s (slots / single check)\n", singleMs,
                bound);
    std::printf("in_process_parallel_checks=%.1f per second on %u threads\n", parallelRate, slots);
    std::printf("logins: %.0f ms, %.1f per second = %.0f %% of the bound, %.0f %% of the parallel rate\n",
                stormMs, rate, 100.0 * rate / bound, 100.0 * rate / parallelRate);
    std::printf("login_latency_ms p50=%.1f p90=%.1f p99=%.1f max=%.1f\n", pct(50), pct(90), pct(99),
                latencies.back());
    std::printf("engine_memory_kib idle_rss=%ld peak_end=%ld\n", idleKib,
                testing::processStatusKiB(engine.pid(), "VmHWM"));
    return failed.load() == 0 ? 0 : 1;
}
