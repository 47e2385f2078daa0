// A budget of reply bytes per destination address: a token bucket per address that refills
// at kRate and holds at most kBurst. Replies beyond it are not sent, so a request with a
// forged source address cannot turn the engine into a flood aimed at someone else. An
// honest client, one request at a time with 2 s waits, stays far inside it.
//
// Guarded by one mutex; safe from any worker. Callers pass the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace ravizo::engine {

class ReplyBudget {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr double kRate = 64.0 * 1024;    // bytes per second
    static constexpr double kBurst = 256.0 * 1024;  // bytes

    // Takes `bytes` from the budget of `ip`; false (and nothing taken) when it is short.
    bool spend(std::uint32_t ip, std::size_t bytes, Clock::time_point now);

private:
    struct Bucket {
        double tokens = kBurst;
        Clock::time_point at{};
    };
    // Forgets buckets that have filled up again: they hold nothing a new one would not.
    void prune(Clock::time_point now);

    std::mutex mutex_;
    std::unordered_map<std::uint32_t, Bucket> buckets_;  // guarded by mutex_
    std::size_t pruneAt_ = 1024;                         // guarded by mutex_
};

}  // namespace ravizo::engine
