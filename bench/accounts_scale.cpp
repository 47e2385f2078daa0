// Accounts scale: the same listings, logins and registrations against an engine whose
// settings file holds few or many accounts. For each account count the program writes the
// settings file itself (every account with the same argon2id hash, computed once, and a
// login date of today, as registrations leave them), starts a fresh engine on it and runs
// three closed-loop phases of --seconds each from --clients concurrent clients, each on an
// address of its own:
//
//   listings       "dirlist" of the client's own account, logged in from its address
//   logins         "userlogin" of a different account each time
//   registrations  "userreg" of new names, each from a fresh address (127.6.x.y), so a limit
//                  per address is not what is measured; refusals are counted and reported
//
// Prints one row per count and phase, the settings file's size, the time the engine took
// to answer its first request and its peak resident memory, then each phase's rate at the
// largest count as a share of the smallest.
//
//   accounts_scale [--accounts 500,20000] [--seconds S] [--clients C]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/login_date.h"
#include "engine/passwords.h"
#include "support/engine_process.h"
#include "support/load_mix.h"

using namespace ravizo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kPassword = "scale-pw";
constexpr std::uint32_t kFirstClientIp = 0x7F050001;     // 127.5.0.1
constexpr std::uint32_t kFirstRegistrarIp = 0x7F060001;  // 127.6.0.1
constexpr int kReplyWaitMs = 10000;

std::string account(int i) { return "SCALE" + std::to_string(i); }

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string settingsWith(int accounts, const std::string& hash) {
    std::string ini = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n";
    ini.reserve(static_cast<std::size_t>(accounts) * 160);
    for (int i = 0; i < accounts; ++i) ini += "[" + account(i) + "]\r\nPASSWORD=" + hash + "\r\n";
    const std::string today = engine::todayLoginDate();
    ini += "[USERLOGINTIME]\r\n";
    for (int i = 0; i < accounts; ++i) ini += account(i) + "=" + today + "\r\n";
    return ini;
}

struct Phase {
    std::string kind;
    double seconds = 0;
    std::uint64_t answered = 0, refused = 0, lost = 0;
    std::vector<double> latencyMs;  // of the answered ones
    std::string note;
};

// Runs `step(client, n)` closed-loop on `clients` threads for `seconds`; step returns the
// reply (nullopt when none came) and whether it was the expected one.
template <typename Step>
Phase runPhase(const std::string& kind, int clients, double seconds, Step step) {
    Phase phase{kind};
    std::mutex mutex;
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Phase mine;
            for (int n = 0; Clock::now() < end; ++n) {
                const auto t0 = Clock::now();
                const std::optional<bool> ok = step(c, n);
                if (!ok) {
                    ++mine.lost;
                    continue;
                }
                mine.latencyMs.push_back(msSince(t0));
                ++(*ok ? mine.answered : mine.refused);
            }
            std::lock_guard lock(mutex);
            phase.answered += mine.answered;
            phase.refused += mine.refused;
            phase.lost += mine.lost;
            phase.latencyMs.insert(phase.latencyMs.end(), mine.latencyMs.begin(),
                                   mine.latencyMs.end());
        });
    for (std::thread& t : threads) t.join();
    phase.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return phase;
}

struct Run {
    int accounts = 0;
    std::size_t fileBytes = 0;
    double startMs = 0;
    long peakKiB = -1;
    std::vector<Phase> phases;
};

std::optional<Run> measure(int accounts, const std::string& hash, int clients, double seconds) {
    Run run{accounts};
    const std::string ini = settingsWith(accounts, hash);
    run.fileBytes = ini.size();
    testing::EngineProcess engine(ini);
    const auto t0 = Clock::now();
    if (!engine.start()) return std::nullopt;
    run.startMs = msSince(t0);

    auto ip = [](int c) { return kFirstClientIp + static_cast<std::uint32_t>(c); };
    auto login = [&](int user, int c) -> std::optional<bool> {
        const auto reply =
            testing::request("userlogin|" + account(user) + "|" + kPassword, kReplyWaitMs, ip(c));
        if (!reply) return std::nullopt;
        return *reply == "userloginok";
    };

    // Every client's own account, bound to its address, for the listings.
    for (int c = 0; c < clients; ++c) login(c % accounts, c);
    run.phases.push_back(runPhase("listings", clients, seconds, [&](int c, int) {
        const auto reply =
            testing::request("dirlist|" + account(c % accounts) + "|\\", kReplyWaitMs, ip(c));
        if (!reply) return std::optional<bool>();
        return std::optional<bool>(reply->starts_with("dirlist|"));
    }));
    // Each client walks through accounts of its own, so no two log in to the same one.
    run.phases.push_back(runPhase("logins", clients, seconds, [&](int c, int n) {
        return login((c + n * clients) % accounts, c);
    }));

    std::atomic<std::uint32_t> nextAddress{0};
    std::atomic<std::uint64_t> okBeforeRefusal{0};
    std::atomic<bool> refusedOnce{false};
    std::atomic<double> firstRefusalS{0};
    const auto regStart = Clock::now();
    Phase reg = runPhase("registrations", clients, seconds, [&](int c, int n) {
        const std::uint32_t from = kFirstRegistrarIp + nextAddress++;
        const auto reply = testing::request(
            "userreg|NEW" + std::to_string(c) + "X" + std::to_string(n) + "|" + kPassword,
            kReplyWaitMs, from);
        if (!reply) return std::optional<bool>();
        const bool ok = *reply == "userregok";
        if (ok && !refusedOnce) ++okBeforeRefusal;
        if (!ok && !refusedOnce.exchange(true))
            firstRefusalS = std::chrono::duration<double>(Clock::now() - regStart).count();
        return std::optional<bool>(ok);
    });
    if (refusedOnce) {
        char note[160];
        std::snprintf(note, sizeof note,
                      "limit hit: first refusal after %llu accepted (%.1f s into the phase)",
                      static_cast<unsigned long long>(okBeforeRefusal.load()),
                      firstRefusalS.load());
        reg.note = note;
    }
    run.phases.push_back(std::move(reg));
    run.peakKiB = testing::processStatusKiB(engine.pid(), "VmHWM");
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> counts = {500, 20000};
    int clients = 20;
    double seconds = 5;
    bool usage = false;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && !std::strcmp(argv[i], "--accounts")) {
            counts.clear();
            std::istringstream items(argv[++i]);
            for (std::string item; std::getline(items, item, ',');)
                counts.push_back(std::atoi(item.c_str()));
        } else if (i + 1 < argc && !std::strcmp(argv[i], "--clients")) {
            clients = std::atoi(argv[++i]);
        } else if (i + 1 < argc && !std::strcmp(argv[i], "--seconds")) {
            seconds = std::atof(argv[++i]);
        } else {
            usage = true;
        }
    }
    if (usage || counts.empty() || clients < 1 || clients > 250 || seconds <= 0 ||
        std::any_of(counts.begin(), counts.end(), [](int n) { return n < 1; })) {
        std::fprintf(
            stderr,
            "usage: accounts_scale [--accounts N,N,...] [--seconds S] [--clients 1..250]\n");
        return 2;
    }
    const std::optional<std::string> hash = engine::hashPassword(kPassword);
    if (!hash) return 1;

    std::vector<Run> runs;
    for (int accounts : counts) {
        std::optional<Run> run = measure(accounts, *hash, clients, seconds);
        if (!run) {
            std::fprintf(stderr, "accounts_scale: engine did not start (is UDP 11436 free?)\n");
            return 1;
        }
        runs.push_back(std::move(*run));
    }

    std::printf("clients=%d seconds_per_phase=%.1f\n", clients, seconds);
    std::printf("%9s %-13s %10s %9s %9s %9s %8s %6s\n", "accounts", "phase", "per_second", "p50_ms",
                "p99_ms", "answered", "refused", "lost");
    for (const Run& run : runs)
        for (const Phase& p : run.phases)
            std::printf(
                "%9d %-13s %10.1f %9.1f %9.1f %9llu %8llu %6llu%s%s\n", run.accounts,
                p.kind.c_str(), p.answered / p.seconds, testing::percentile(p.latencyMs, 50),
                testing::percentile(p.latencyMs, 99), static_cast<unsigned long long>(p.answered),
                static_cast<unsigned long long>(p.refused), static_cast<unsigned long long>(p.lost),
                p.note.empty() ? "" : "  ", p.note.c_str());
    for (const Run& run : runs)
        std::printf(
            "accounts=%d settings_file_kib=%zu engine_start_ms=%.0f engine_peak_rss_kib=%ld\n",
            run.accounts, run.fileBytes / 1024, run.startMs, run.peakKiB);
    if (runs.size() > 1) {
        const Run& few = runs.front();
        const Run& many = runs.back();
        for (std::size_t i = 0; i < few.phases.size(); ++i) {
            const double a = few.phases[i].answered / few.phases[i].seconds;
            const double b = many.phases[i].answered / many.phases[i].seconds;
            std::printf("%s at %d accounts: %.0f %% of the rate at %d\n",
                        few.phases[i].kind.c_str(), many.accounts, a > 0 ? 100.0 * b / a : 0.0,
                        few.accounts);
        }
    }
    return 0;
}
