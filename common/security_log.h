// Security events for the operator: one line each on standard error (the service's
// journal), rate-limited per source address, so a flood of refused requests from one
// address can neither flood the journal nor hide another address's lines. Lines carry
// names and addresses, never a password. What a guest chose (names, paths) is written with
// everything not printable escaped, so it can neither forge nor garble a line. Thread-safe.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ravizo {

enum class SecurityEvent {
    kLoginLocked,    // a name and address locked by the login throttle
    kWrongAddress,   // a data command not from the user's login: another address, no key
                     // or another key than the login's, or after the binding went idle
    kPathRefused,    // a path or name refused by the confinement rules
    kNotStored,      // an upload or save backup the engine could not keep; the sender was told
    kRegistrationLimited,  // a registration refused by the limits per address or overall
    kCount,
};

// Writes at most kLinesPerSource lines per source in a kWindow from its first line; the rest
// are counted, and once that window is over one summary line says how many of each kind
// were left out. At most kMaxSources sources are followed at a time; beyond them, the
// others share one allowance. Each object owns its counters; LogSecurityEvent uses the
// process's one instance.
class SecurityLog {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(const std::string& line)>;
    static constexpr std::size_t kLinesPerSource = 20;
    static constexpr std::size_t kMaxSources = 256;
    static constexpr Clock::duration kWindow = std::chrono::minutes(1);
    // What the summary line names when the table of sources was full.
    static constexpr std::string_view kOtherSources = "other addresses";

    explicit SecurityLog(Sink sink);
    // `source` is the address the event came from; `text` is written as one line, shortened
    // and escaped (visibleText).
    void log(SecurityEvent kind, std::string_view source, std::string_view text,
             Clock::time_point now = Clock::now());

private:
    struct Source {
        Clock::time_point windowStart{};
        std::size_t written = 0;
        std::array<std::size_t, static_cast<std::size_t>(SecurityEvent::kCount)> suppressed{};
    };
    // Summary lines of windows over by `now`, whose sources leave the table.
    void endWindows(Clock::time_point now, std::vector<std::string>& lines);

    Sink sink_;
    std::mutex mutex_;
    std::unordered_map<std::string, Source> sources_;  // guarded by mutex_; "" for the others
    Clock::time_point nextWindowEnd_ = Clock::time_point::max();  // guarded by mutex_
};

// `text` made one line that shows what it holds: invalid UTF-8 and every byte of a broken
// sequence as \xNN; C0 and C1 controls, DEL, line and paragraph separators, bidi overrides
// and isolates and the other invisible format characters as \u{NNNN} (C0 and DEL as \xNN).
// At most `maxBytes` of the text are shown, "..." marking the cut.
std::string visibleText(std::string_view text, std::size_t maxBytes = 512);

// Logs through the process's SecurityLog, which writes "Corvane: security: ..." lines to
// standard error. `source` is the address text of the request the event is about.
void LogSecurityEvent(SecurityEvent kind, std::string_view source, std::string_view text);

}  // namespace ravizo
