#include "engine/login_throttle.h"

#include <algorithm>

#include "common/fields.h"

namespace ravizo::engine {

LoginThrottle::Key LoginThrottle::keyOf(std::string_view name, std::uint32_t ip) {
    return {toUpperAscii(name), ip};
}

bool LoginThrottle::refuses(std::string_view name, std::uint32_t ip, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto it = records_.find(keyOf(name, ip));
    return it != records_.end() && now < it->second.pausedUntil;
}

bool LoginThrottle::recordFailure(std::string_view name, std::uint32_t ip, Clock::time_point now) {
    std::lock_guard lock(mutex_);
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
