// Per-source counters that keep one address from taking what all the others share: at
// most kMax things at once per address. A Ticket holds one place while it lives.
//
// Guarded by one mutex; safe from any worker. Entries leave the table with their last
// ticket, so it holds at most as many entries as there are tickets.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

namespace ravizo::engine {

class SourceLimit {
public:
    explicit SourceLimit(int max) : max_(max) {}
    SourceLimit(const SourceLimit&) = delete;
    SourceLimit& operator=(const SourceLimit&) = delete;

    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept : owner_(other.owner_), ip_(other.ip_) {
            other.owner_ = nullptr;
        }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&& other) noexcept {
            if (this != &other) {
                if (owner_) owner_->release(ip_);
                owner_ = std::exchange(other.owner_, nullptr);
                ip_ = other.ip_;
            }
            return *this;
        }
        ~Ticket() {
            if (owner_) owner_->release(ip_);
        }

    private:
        friend class SourceLimit;
        Ticket(SourceLimit* owner, std::uint32_t ip) : owner_(owner), ip_(ip) {}
        SourceLimit* owner_;
        std::uint32_t ip_;
    };

    // A place for `ip`, or nullopt when it holds kMax already.
    std::optional<Ticket> take(std::uint32_t ip) {
        std::lock_guard lock(mutex_);
        int& held = held_[ip];
        if (held >= max_) return std::nullopt;
        ++held;
        return Ticket(this, ip);
    }

private:
    void release(std::uint32_t ip) {
        std::lock_guard lock(mutex_);
        auto it = held_.find(ip);
        if (--it->second == 0) held_.erase(it);
    }

    const int max_;
    std::mutex mutex_;
    std::unordered_map<std::uint32_t, int> held_;  // guarded by mutex_; no zero entries
};

}  // namespace ravizo::engine
