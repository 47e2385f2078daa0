/*
 * Keeps one token bucket per address. spend() refills the bucket for the time since its last use,
 * then takes the bytes only if enough tokens remain.
 */
#include "engine/reply_budget.h"

#include <algorithm>

namespace ravizo::engine {

namespace {

double refilled(double tokens, ReplyBudget::Clock::duration elapsed) {
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // Time that runs backwards adds nothing; 1 s elapsed adds 64 KiB, capped at 256 KiB.
    return std::min(ReplyBudget::kBurst, tokens + std::max(0.0, seconds) * ReplyBudget::kRate);
}

}  // namespace

bool ReplyBudget::spend(std::uint32_t ip, std::size_t bytes, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    auto [it, fresh] = buckets_.try_emplace(ip);
    Bucket& b = it->second;
    b.tokens = fresh ? kBurst : refilled(b.tokens, now - b.at);
    b.at = now;
    const bool allowed = static_cast<double>(bytes) <= b.tokens;
    if (allowed) b.tokens -= static_cast<double>(bytes);
    // Runs whenever the table reaches pruneAt_.
    if (buckets_.size() >= pruneAt_) prune(now);
    return allowed;
}

void ReplyBudget::prune(Clock::time_point now) {
    std::erase_if(buckets_, [&](const auto& entry) {
        return refilled(entry.second.tokens, now - entry.second.at) >= kBurst;
    });
    // Every address of a /16 can hold a bucket at once; that is about 4 MB.
    pruneAt_ = std::max<std::size_t>(1024, buckets_.size() * 2);
}

}  // namespace ravizo::engine
