// Throttling of wrong passwords, in two layers:
//   - per (user name, source address): after kMaxFailures failures within kWindow, further
//     attempts are refused unchecked for kPause;
//   - per source address, whatever the names: a budget of kAddressBurst failures that
//     refills one every kAddressRefill, and kChecksPerAddress checks at a time (a PC's
//     client and its command-line tool may log in together; a further one waits for one of
//     them to end, up to kQueuedPerAddress in all, beyond which it gets no answer: refusing
//     it would tell a right password "wrong"). Checks take turns for a few places (one per
//     core, as the hashes do): an address with fewer recent failures goes first (among
//     equals the earliest), none waits longer than kTurnWait (by then every client has given
//     up: the request gets no answer), and one that has spent more than kCleanFailures of its
//     budget (a suspect) only gets in while suspects hold fewer than kSuspectChecks places,
//     turns included. An address out of budget, a pair paused (also when a waiting check's
//     turn comes), or a suspect when those places are taken, is refused before any hash is
//     computed. So names without an account (each costing a full hash, for timing) from
//     many addresses cannot hold the cores against the others' logins, and such refusals
//     look the same for every name.
// The state lives in memory only and is guarded by one mutex; safe from any thread. Callers
// pass the time, so the rules can be exercised without waiting.
#pragma once

#include <chrono>
#include <cstdint>
#include <array>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ravizo::engine {

class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kMaxFailures = 5;
    static constexpr Clock::duration kWindow = std::chrono::minutes(10);
    static constexpr Clock::duration kPause = std::chrono::seconds(60);

    static constexpr double kAddressBurst = 10;
    static constexpr Clock::duration kAddressRefill = std::chrono::seconds(30);
    static constexpr double kCleanFailures = 1;
    static constexpr std::size_t kSuspectChecks = 2;
    static constexpr std::size_t kChecksPerAddress = 2;
    // Running and waiting; the server runs at most 8 requests of one source at once anyway.
    static constexpr std::size_t kQueuedPerAddress = 8;
    // A check not ended by recordFailure or recordSuccess within this (its handler threw)
    // no longer holds its place.
    static constexpr Clock::duration kCheckHold = std::chrono::seconds(10);
    // Far beyond any client's wait for its answer (2 s, the command-line tool's 5 s): a check
    // that starts later serves nobody, and its worker is freed.
    static constexpr Clock::duration kTurnWait = std::chrono::seconds(30);

    // `places`: checks under way at once; 0 for one per core.
    // `turnWait`: how long a check may wait for its turn.
    explicit LoginThrottle(std::size_t places = 0, Clock::duration turnWait = kTurnWait);

    // Whether an attempt at `now` must be refused without checking the password.
    bool refuses(std::string_view name, std::uint32_t ip, Clock::time_point now);
    // refuses(), and when it does not refuse, waits for the check's turn (see above); false
    // when refused. recordFailure or recordSuccess ends the check.
    bool startCheck(std::string_view name, std::uint32_t ip, Clock::time_point now) {
        return beginCheck(name, ip, now) == Start::kStarted;
    }
    // startCheck, telling a refusal from a check that gets no answer: its turn did not come
    // within the turn wait, or its address already has kQueuedPerAddress checks.
    enum class Start { kStarted, kRefused, kTooLate };
    Start beginCheck(std::string_view name, std::uint32_t ip, Clock::time_point now);
    // True when this failure locks the pair (for kPause from now). Takes one failure from
    // the address's budget and ends its check.
    bool recordFailure(std::string_view name, std::uint32_t ip, Clock::time_point now);
    // A right password clears the pair's record and ends the address's check.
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

    struct Address {
        double failuresLeft = kAddressBurst;
        Clock::time_point at{};  // when failuresLeft was last brought up to date
    };
    struct Check {
        std::uint32_t ip = 0;
        Clock::time_point until{};  // its hold runs out
        bool suspect = false;
    };
    struct Turn {
        std::uint32_t ip = 0;
        std::uint64_t ticket = 0;  // arrival order
        double failuresLeft = 0;   // more goes first
        bool suspect = false;
    };
    bool refusesLocked(const Key& key, std::uint32_t ip, Clock::time_point now);  // mutex_ held
    Address& addressOf(std::uint32_t ip, Clock::time_point now);  // mutex_ held; refilled
    // Who goes next among the waiters whose address has a check place free; null for none.
    const Turn* nextInTurn(Clock::time_point now) const;  // mutex_ held
    void endCheck(std::uint32_t ip);                               // mutex_ held
    // Checks of `ip` running (holds not yet run out at `now`), and waiting for their turn.
    std::size_t runningOf(std::uint32_t ip, Clock::time_point now) const;  // mutex_ held
    std::size_t checksOf(std::uint32_t ip, Clock::time_point now) const;   // mutex_ held
    // Forgets addresses with a full budget and no check: they hold nothing a new one lacks.
    void pruneAddresses(Clock::time_point now);

    const std::size_t places_;
    const Clock::duration turnWait_;
    std::mutex mutex_;
    std::condition_variable placeFreed_;
    std::map<Key, Record> records_;   // guarded by mutex_
    std::size_t pruneAt_ = 1024;      // guarded by mutex_
    std::unordered_map<std::uint32_t, Address> addresses_;  // guarded by mutex_
    std::size_t pruneAddressesAt_ = 1024;                  // guarded by mutex_
    std::vector<Check> running_;  // guarded by mutex_
    std::vector<Turn> waiting_;   // guarded by mutex_
    std::uint64_t nextTicket_ = 0;  // guarded by mutex_
};

}  // namespace ravizo::engine
