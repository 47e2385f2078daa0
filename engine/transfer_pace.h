// The least progress a transfer conversation must make to keep its worker: at least
// kFloorBytes moved, both directions counted (frames, answers, headers), in each kInterval,
// checked as each step of the conversation ends. Below it the conversation ends, so a
// peer that answers just inside every 5 s wait cannot hold a slot for hours.
//
// Why an honest transfer never meets the floor: our client never waits for its user once a
// conversation has begun (what to send or where to put it is settled before the request,
// and a cancel ends the conversation), so every step runs at the pace of the link and the
// disks. Each file costs at least one data frame, an end frame and their answers (over 20
// bytes), every data frame but a file's last carries 51,200 bytes, and no step may take
// longer than the 5 s time-out. To fall under 256 bytes in 30 s a client would have to
// spend well over 2 s on every exchange of a one-byte file; a trickle of one-byte frames
// every 4 s moves about 80.
//
// Callers pass the time, so the rule can be exercised without waiting. One object per
// conversation, on its worker's thread.
#pragma once

#include <chrono>
#include <cstddef>

namespace ravizo::engine {

class TransferPace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kFloorBytes = 256;
    static constexpr Clock::duration kInterval = std::chrono::seconds(30);

    explicit TransferPace(Clock::time_point start = Clock::now())
        : intervalEnd_(start + kInterval) {}

    // Counts `bytes` moved by a step that ended at `now`. False when an interval ended
    // with fewer than kFloorBytes moved in it: the conversation must end.
    bool moved(std::size_t bytes, Clock::time_point now = Clock::now()) {
        movedInInterval_ += bytes;
        if (now < intervalEnd_) return true;
        if (movedInInterval_ < kFloorBytes) return false;
        movedInInterval_ = 0;
        intervalEnd_ = now + kInterval;
        return true;
    }

private:
    Clock::time_point intervalEnd_;
    std::size_t movedInInterval_ = 0;
};

}  // namespace ravizo::engine
