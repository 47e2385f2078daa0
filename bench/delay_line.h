// The departure rule of one direction of bench/delay_link: a link of a fixed rate followed by
// a fixed propagation delay, with a bounded queue in front. Pure arithmetic on nanosecond
// times, so it can be tested without a clock; one object per direction, one thread at a time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ravizo::bench {

class DelayLine {
public:
    // rateBitsPerSecond 0 means no rate limit; limit is the most packets held at once.
    DelayLine(int64_t delayNs, int64_t rateBitsPerSecond, size_t limit)
        : delayNs_(delayNs), rate_(rateBitsPerSecond), limit_(limit) {}

    // A packet of `bytes` that arrived at `arrivalNs`: its due time, or nothing when the queue
    // is full (dropped at the tail). A packet's last bit leaves the sender once the packets
    // before it have been sent and its own bits are on the wire; it arrives `delay` later.
    // It counts against the limit until left() says it was handed on.
    std::optional<int64_t> admit(int64_t arrivalNs, size_t bytes) {
        if (queued_ >= limit_) return std::nullopt;
        lastDueNs_ = std::max(arrivalNs + delayNs_, lastDueNs_) + serialisationNs(bytes);
        ++queued_;
        return lastDueNs_;
    }

    // The oldest packet was handed on; it leaves the queue.
    void left() {
        if (queued_ > 0) --queued_;
    }

    size_t queued() const { return queued_; }

    int64_t serialisationNs(size_t bytes) const {
        return rate_ > 0 ? static_cast<int64_t>(bytes) * 8 * 1'000'000'000 / rate_ : 0;
    }

private:
    int64_t delayNs_;
    int64_t rate_;
    size_t limit_;
    int64_t lastDueNs_ = 0;
    size_t queued_ = 0;
};

}  // namespace ravizo::bench
