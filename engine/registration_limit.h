// Registrations per source address and overall within a sliding hour: self-registered
// accounts are free to make, and every one costs a password hash, a settings-file write and
// a folder, so a guest with one or many addresses cannot make thousands. A refused
// registration is answered "userregno". The state lives in memory only and is guarded by one
// mutex; safe from any thread. Callers pass the time, so the rule can be exercised without
// waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace ravizo::engine {

class RegistrationLimit {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kPerAddress = 5;
    static constexpr std::size_t kOverall = 200;
    static constexpr Clock::duration kWindow = std::chrono::hours(1);

    enum class Outcome { kTaken, kAddressFull, kOverallFull };

    // Takes a place for a registration from `ip` at `now`, unless either limit is reached.
    Outcome take(std::uint32_t ip, Clock::time_point now);
    // Gives back a place taken at `at` for a registration that did not happen.
    void giveBack(std::uint32_t ip, Clock::time_point at);

private:
    using Times = std::deque<Clock::time_point>;  // oldest first
    static void expire(Times& times, Clock::time_point now);
    static void erase(Times& times, Clock::time_point at);

    std::mutex mutex_;
    Times overall_;                                  // guarded by mutex_
    std::unordered_map<std::uint32_t, Times> byAddress_;  // guarded by mutex_
};

}  // namespace ravizo::engine
