// Three hostile guests for the load benchmark, each on an address of its own, running
// beside the honest mix until stopped: one floods junk datagrams, one keeps transfers open
// and trickles a byte every 2 s into each, one registers and logs in with over-long names.
// They count what they sent; the engine's limits decide what it costs (docs/security.md).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace ravizo::bench {

class HostileGuests {
public:
    HostileGuests();
    ~HostileGuests();  // stops and joins them
    HostileGuests(const HostileGuests&) = delete;
    HostileGuests& operator=(const HostileGuests&) = delete;

    std::uint64_t junkSent() const { return junk_; }
    std::uint64_t trickleConnections() const { return trickles_; }
    std::uint64_t longNamesSent() const { return longNames_; }

private:
    void floodJunk();
    void trickle();
    void longNames();

    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> junk_{0}, trickles_{0}, longNames_{0};
    std::vector<std::thread> threads_;
};

}  // namespace ravizo::bench
