/*
 * Keeps one hour of registration timestamps, oldest first, both overall and per address. take()
 * drops expired stamps, clears out addresses that hold nothing live, and then checks the
 * per-address limit before the overall one. giveBack() removes one matching stamp from each list.
 */
#include "engine/registration_limit.h"

#include <algorithm>
#include <iterator>

namespace ravizo::engine {

// Stops at the first stamp still inside the window, because the stamps are in order; a stamp
// exactly kWindow old counts as expired.
void RegistrationLimit::expire(Times& times, Clock::time_point now) {
    while (!times.empty() && now - times.front() >= kWindow) times.pop_front();
}

void RegistrationLimit::erase(Times& times, Clock::time_point at) {
    // Removes only the first equal stamp, so two places taken at the same instant are given back
    // one per call.
    auto found = std::find(times.begin(), times.end(), at);
    if (found != times.end()) times.erase(found);
}

RegistrationLimit::Outcome RegistrationLimit::take(std::uint32_t ip, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    expire(overall_, now);
    // Every place an address holds is one of the overall ones, so past that many addresses
    // some hold only expired places.
    if (byAddress_.size() > kOverall) {
        for (auto at = byAddress_.begin(); at != byAddress_.end();) {
            expire(at->second, now);
            at = at->second.empty() ? byAddress_.erase(at) : std::next(at);
        }
    }
    Times& mine = byAddress_[ip];
    expire(mine, now);
    // Checked before the overall limit, so an address already holding 5 places gets kAddressFull
    // even when all 200 are taken.
    if (mine.size() >= kPerAddress) return Outcome::kAddressFull;
    if (overall_.size() >= kOverall) {
        // Removes the empty entry that operator[] just made, so a refused address leaves nothing
        // in the table.
        if (mine.empty()) byAddress_.erase(ip);
        return Outcome::kOverallFull;
    }
    mine.push_back(now);
    overall_.push_back(now);
    return Outcome::kTaken;
}

void RegistrationLimit::giveBack(std::uint32_t ip, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    erase(overall_, at);
    auto mine = byAddress_.find(ip);
    if (mine == byAddress_.end()) return;
    erase(mine->second, at);
    if (mine->second.empty()) byAddress_.erase(mine);
}

}  // namespace ravizo::engine
