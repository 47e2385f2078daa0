// Throttling of wrong passwords per (user name, source address): after kMaxFailures failures
// within kWindow, further attempts are refused unchecked for kPause. The state lives in
// memory only and is guarded by one mutex; safe from any thread. Callers pass the time, so
// the rule can be exercised without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <array>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace ravizo::engine {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxFailures = 5;
    static constexpr Clock::duration kWindow = std::chrono::minutes(10);
    static constexpr Clock::duration kPause = std::chrono::seconds(60);

    // Whether an attempt at `now` must be refused without checking the password.
    bool refuses(std::string_view name, std::uint32_t ip, Clock::time_point now);
    // True when this failure locks the pair (for kPause from now).
    bool recordFailure(std::string_view name, std::uint32_t ip, Clock::time_point now);
    // A right password clears the pair's record.
    void recordSuccess(std::string_view name, std::uint32_t ip);

private:
    using Key = std::pair<std::string, std::uint32_t>;  // upper-case name, address
    struct Record {
        std::array<Clock::time_point, kMaxFailures> failures{};  // oldest first
        std::size_t count = 0;
        Clock::time_point pausedUntil{};
    };
    static Key keyOf(std::string_view name, std::uint32_t ip);
    // Drops records that no longer affect anything; called when the table grows. Past
    // kMaxRecords it drops unpaused records down to half of that, so a spray of names cannot
    // eat memory (at the price of forgetting some failures).
    void prune(Clock::time_point now);
    static constexpr std::size_t kMaxRecords = 100000;

    std::mutex mutex_;
    std::map<Key, Record> records_;   // guarded by mutex_
    std::size_t pruneAt_ = 1024;      // guarded by mutex_
};

}  // namespace ravizo::engine
