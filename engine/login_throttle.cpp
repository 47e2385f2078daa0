#include "engine/login_throttle.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "common/fields.h"

namespace ravizo::engine {

LoginThrottle::Key LoginThrottle::keyOf(std::string_view name, std::uint32_t ip) {
    return {toUpperAscii(name), ip};
}

namespace {

double refilled(double left, LoginThrottle::Clock::duration elapsed) {
    const double refills = std::chrono::duration<double>(elapsed) /
                           std::chrono::duration<double>(LoginThrottle::kAddressRefill);
    return std::min(LoginThrottle::kAddressBurst, left + std::max(0.0, refills));
}

}  // namespace

LoginThrottle::Address& LoginThrottle::addressOf(std::uint32_t ip, Clock::time_point now) {
    auto [it, fresh] = addresses_.try_emplace(ip);
    Address& a = it->second;
    if (!fresh) a.failuresLeft = refilled(a.failuresLeft, now - a.at);
    a.at = now;
    return a;
}

bool LoginThrottle::refusesLocked(const Key& key, std::uint32_t ip, Clock::time_point now) {
    auto it = records_.find(key);
    if (it != records_.end() && now < it->second.pausedUntil) return true;
    if (!addresses_.contains(ip)) return false;
    return addressOf(ip, now).failuresLeft < 1.0;
}

std::size_t LoginThrottle::runningOf(std::uint32_t ip, Clock::time_point now) const {
    const auto mine = [&](const Check& c) { return c.ip == ip && now < c.until; };
    return static_cast<std::size_t>(std::count_if(running_.begin(), running_.end(), mine));
}

std::size_t LoginThrottle::checksOf(std::uint32_t ip, Clock::time_point now) const {
    const auto waiting =
        std::count_if(waiting_.begin(), waiting_.end(), [&](const Turn& t) { return t.ip == ip; });
    return runningOf(ip, now) + static_cast<std::size_t>(waiting);
}

bool LoginThrottle::refuses(std::string_view name, std::uint32_t ip, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    return refusesLocked(keyOf(name, ip), ip, now);
}

LoginThrottle::LoginThrottle(std::size_t places, Clock::duration turnWait)
    : places_(places > 0 ? places : std::max(1u, std::thread::hardware_concurrency())),
      turnWait_(turnWait) {}

const LoginThrottle::Turn* LoginThrottle::nextInTurn(Clock::time_point now) const {
    // Ranked by what the address has left now, not when it came: a second check of an
    // address whose first has just failed falls behind a guest without failures. Among
    // equals the earliest goes first, so no wait grows without end.
    const auto left = [this](const Turn& t) {
        const auto it = addresses_.find(t.ip);
        return std::floor(it == addresses_.end() ? t.failuresLeft : it->second.failuresLeft);
    };
    const auto better = [&](const Turn& a, const Turn& b) {
        const double whole = left(a), otherWhole = left(b);
        return whole != otherWhole ? whole > otherWhole : a.ticket < b.ticket;
    };
    // An address whose checks fill its places waits without holding up the others.
    const Turn* first = nullptr;
    for (const Turn& t : waiting_)
        if (runningOf(t.ip, now) < kChecksPerAddress && (!first || better(t, *first))) first = &t;
    return first;
}

LoginThrottle::Start LoginThrottle::beginCheck(std::string_view name, std::uint32_t ip,
                                               Clock::time_point now) {
    std::unique_lock lock(mutex_);
    if (refusesLocked(keyOf(name, ip), ip, now)) return Start::kRefused;
    Address& a = addressOf(ip, now);
    const bool suspect = a.failuresLeft < kAddressBurst - kCleanFailures;
    std::erase_if(running_, [&](const Check& c) { return now >= c.until; });
    const auto isSuspect = [](const auto& c) { return c.suspect; };
    const auto suspects = std::count_if(running_.begin(), running_.end(), isSuspect) +
                          std::count_if(waiting_.begin(), waiting_.end(), isSuspect);
    if (suspect && static_cast<std::size_t>(suspects) >= kSuspectChecks) return Start::kRefused;
    if (checksOf(ip, now) >= kQueuedPerAddress) return Start::kTooLate;
    const std::uint64_t ticket = nextTicket_++;
    waiting_.push_back(Turn{ip, ticket, a.failuresLeft, suspect});
    // Holds run out in the caller's time: the real time waited is added to its `now`.
    const auto waitStart = Clock::now();
    for (;;) {
        const auto at = now + (Clock::now() - waitStart);
        std::erase_if(running_, [&](const Check& c) { return at >= c.until; });
        const bool placeFree = running_.size() < places_;
        const Turn* next = nextInTurn(at);
        if (placeFree && next && next->ticket == ticket) {
            std::erase_if(waiting_, [&](const Turn& t) { return t.ticket == ticket; });
            // The checks it waited for may have paused its pair: queued guesses at one name
            // get no more than the pause allows.
            if (refusesLocked(keyOf(name, ip), ip, at)) {
                placeFreed_.notify_all();
                return Start::kRefused;
            }
            running_.push_back(Check{ip, at + kCheckHold, suspect});
            // Another place may still be free for the next in turn.
            if (running_.size() < places_ && !waiting_.empty()) placeFreed_.notify_all();
            break;
        }
        if (Clock::now() - waitStart >= turnWait_) {
            std::erase_if(waiting_, [&](const Turn& t) { return t.ticket == ticket; });
            placeFreed_.notify_all();  // the next in turn may be this one's follower
            return Start::kTooLate;
        }
        // The one whose turn it is may be asleep.
        if (placeFree && next) placeFreed_.notify_all();
        // Woken when a place frees; the time-out catches a hold that ran out.
        placeFreed_.wait_for(lock, std::chrono::milliseconds(200));
    }
    if (addresses_.size() >= pruneAddressesAt_) pruneAddresses(now);
    return Start::kStarted;
}

void LoginThrottle::pruneAddresses(Clock::time_point now) {
    std::erase_if(addresses_, [&](const auto& entry) {
        const Address& a = entry.second;
        return checksOf(entry.first, now) == 0 &&
               refilled(a.failuresLeft, now - a.at) >= kAddressBurst;
    });
    // Every address of a /16 can hold an entry at once; that is a few MB.
    pruneAddressesAt_ = std::max<std::size_t>(1024, addresses_.size() * 2);
}

bool LoginThrottle::recordFailure(std::string_view name, std::uint32_t ip, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    Address& a = addressOf(ip, now);
    a.failuresLeft = std::max(0.0, a.failuresLeft - 1.0);
    endCheck(ip);
    Record& r = records_[keyOf(name, ip)];
    std::size_t recent = 0;
    for (std::size_t i = 0; i < r.count; ++i)
        if (r.failures[i] > now - kWindow) r.failures[recent++] = r.failures[i];
    if (recent == kMaxFailures) {
        std::move(r.failures.begin() + 1, r.failures.end(), r.failures.begin());
        --recent;
    }
    r.failures[recent] = now;
    r.count = recent + 1;
    // The pair stays under watch: once paused, every failure within the window pauses again.
    const bool locks = r.count >= kMaxFailures;
    if (locks) r.pausedUntil = now + kPause;
    if (records_.size() >= pruneAt_) prune(now);
    return locks;
}

void LoginThrottle::recordSuccess(std::string_view name, std::uint32_t ip) {
    std::lock_guard lock(mutex_);
    records_.erase(keyOf(name, ip));
    endCheck(ip);
}

void LoginThrottle::endCheck(std::uint32_t ip) {
    // Its oldest: with two under way, the one that began first is the likelier to end.
    const auto it = std::find_if(running_.begin(), running_.end(),
                                 [&](const Check& c) { return c.ip == ip; });
    if (it == running_.end()) return;
    running_.erase(it);
    placeFreed_.notify_all();
}

void LoginThrottle::prune(Clock::time_point now) {
    const bool full = records_.size() >= kMaxRecords;
    for (auto it = records_.begin(); it != records_.end();) {
        const Record& r = it->second;
        const bool paused = now < r.pausedUntil;
        const bool stale = !paused && (r.count == 0 || r.failures[r.count - 1] <= now - kWindow);
        // When full, unpaused records go down to half the cap, so pruning stays rare.
        const bool shed = full && !paused && records_.size() > kMaxRecords / 2;
        it = stale || shed ? records_.erase(it) : std::next(it);
    }
    pruneAt_ = std::clamp<std::size_t>(records_.size() * 2, 1024, kMaxRecords);
}

}  // namespace ravizo::engine
