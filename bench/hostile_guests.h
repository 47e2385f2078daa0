// Hostile guests for the load benchmark, running beside the honest mix until stopped. Each
// kind sends from addresses of its own (127.0.9.x to 127.0.16.x, none shared with the honest
// clients or with another kind), counts what it sent and what came back, and leaves the cost
// to the engine's limits (docs/security.md):
//
//   junk          8-byte garbage, packed non-commands and unknown users, ~2,000 a second
//   trickle       one guest asks for 10 uploads at once, a byte of a frame every 2 s into each
//   longnames     registrations and logins with 65-byte and 200 KiB names, 20 a second
//   nextguest     the previous guest logs in (with a login key where the engine takes one up),
//                 makes a folder and walks away; the next guest at that PC sends listings and
//                 deletions under the previous name, without logging in
//   slowframes    25 addresses x 4 upload connections, one valid 1-byte data frame every 4 s
//   delitflood    "delit" of 10,000 missing 11-level paths, 40 a second from 4 addresses
//   loginflood    logins of unknown names, up to 1,000 a second from 25 addresses
//   diskinfo      valid "diskinfo" from 250 addresses, each sending again as soon as answered
//   registrations registrations of new names from one address, one after the other
//   hostname      uploads whose field 2 is a host name; where /etc/resolv.conf names a
//                 server this process can bind (an address on lo), a silent stand-in holds
//                 it, so every lookup waits for the resolver's time-out as on a slow LAN
//
// Accounts the guests log in to come with the engine's settings (accountSettings), so no
// registration limit decides whether an attack can start.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace ravizo::bench {

enum class Attacker {
    junk,
    trickle,
    longNames,
    nextGuest,
    slowFrames,
    delitFlood,
    loginFlood,
    diskinfo,
    registrations,
    hostName,
};
inline constexpr std::size_t kAttackerCount = 10;

// The name on the command line and in the report.
const char* attackerName(Attacker attacker);
// Parses a comma-separated list of names ("all" = every one); false on an unknown name.
bool parseAttackers(const std::string& list, std::vector<Attacker>* out);
// Every name, comma-separated, for usage lines.
std::string attackerNames();

class HostileGuests {
public:
    // Settings lines (profile format) for the accounts the guests log in to, all with the
    // password hash `hash` of kPassword.
    static std::string accountSettings(const std::string& hash);
    static constexpr const char* kPassword = "hostile-pw";

    explicit HostileGuests(const std::vector<Attacker>& attackers);
    ~HostileGuests();  // stops and joins them
    HostileGuests(const HostileGuests&) = delete;
    HostileGuests& operator=(const HostileGuests&) = delete;

    void stop();
    // One line per attacker that ran: addresses, what it sent, how many answers it got.
    void report(std::FILE* out) const;

private:
    struct Tally {
        std::atomic<std::uint64_t> sent{0}, answered{0};
        std::atomic<std::uint64_t> extra[4] = {0, 0, 0, 0};  // per kind, see report()
        bool ran = false;
    };
    Tally& tally(Attacker a) { return tallies_[static_cast<std::size_t>(a)]; }

    void floodJunk();
    void trickle();
    void longNames();
    void nextGuest();
    void slowFrames();
    void delitFlood();
    void loginFlood();
    void diskinfo();
    void registrations();
    void hostName();

    std::atomic<bool> stop_{false};
    std::array<Tally, kAttackerCount> tallies_;
    std::set<std::string> loggedIn_;  // filled before the guests start, read-only after
    std::chrono::steady_clock::time_point start_;
    std::size_t loginsNeeded_ = 0;
    double loginSeconds_ = 0;
    double seconds_ = 0;  // how long they ran, once stopped
    std::vector<std::thread> threads_;
};

}  // namespace ravizo::bench
