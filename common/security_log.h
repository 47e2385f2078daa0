// Security events and the engine's stored-nothing outcomes for the operator: one line each
// on standard error (the service's journal), rate-limited per source address, so a flood
// from one address can neither flood the journal nor hide another address's lines. Lines carry
// names and addresses, never a password. What a guest chose (names, paths) is written with
// everything not printable escaped, so it can neither forge nor garble a line. Thread-safe.
#pragma once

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
    kRegistrationLimited,  // a registration refused by the limits per address or overall
    kCount,
};

// Outcomes where the engine kept nothing, or let go of what it held, which the operator must
// be able to find: the guest's side only learns that it failed, if at all.
enum class EngineEvent {
    kNotStored,            // an upload or save backup the engine did not keep
    kRegistrationRefused,  // a registration that made no account
    kQuarantined,          // a folder without an account moved aside before a registration
    kStaleRemoved,         // accounts removed at start-up for want of logins
    kSettings,             // the settings the engine read at start-up
    kCount,
};

// Writes lines of a few kinds, each beginning with its kind's name. At most kLinesPerSource
// lines per source (per source and kind, when made so) in a kWindow from its first line;
// the rest are counted, and once that window is over one summary line says how many of each
// kind were left out. At most kMaxSources sources are followed at a time; beyond them, the
// others share one allowance. Each object owns its counters.
class RateLimitedLog {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(const std::string& line)>;
    static constexpr std::size_t kLinesPerSource = 20;
    static constexpr std::size_t kMaxSources = 256;
    static constexpr Clock::duration kWindow = std::chrono::minutes(1);
    // What the summary line names when the table of sources was full.
    static constexpr std::string_view kOtherSources = "other addresses";

    // `kindNames[k]` begins the lines of kind k. `perKind`: each kind of a source has an
    // allowance of its own, so one kind's flood cannot hide another kind's line.
    RateLimitedLog(Sink sink, std::vector<std::string> kindNames, bool perKind);
    // `source` is the address the event came from; `text` is written as one line, shortened
    // and escaped (visibleText).
    void log(std::size_t kind, std::string_view source, std::string_view text,
             Clock::time_point now = Clock::now());

private:
    struct Source {
        Clock::time_point windowStart{};
        std::string shown;  // the source as the summary names it
        std::size_t written = 0;
        std::vector<std::size_t> suppressed;
    };
    // Summary lines of windows over by `now`, whose sources leave the table.
    void endWindows(Clock::time_point now, std::vector<std::string>& lines);

    Sink sink_;
    const std::vector<std::string> kindNames_;
    const bool perKind_;
    std::mutex mutex_;
    std::unordered_map<std::string, Source> sources_;  // guarded by mutex_; "" for the others
    Clock::time_point nextWindowEnd_ = Clock::time_point::max();  // guarded by mutex_
};

// Security events, limited per source address whatever their kind. LogSecurityEvent uses
// the process's one instance.
class SecurityLog : public RateLimitedLog {
public:
    explicit SecurityLog(Sink sink);
    void log(SecurityEvent kind, std::string_view source, std::string_view text,
             Clock::time_point now = Clock::now()) {
        RateLimitedLog::log(static_cast<std::size_t>(kind), source, text, now);
    }
};

// The engine's stored-nothing outcomes, limited per source address and kind. LogEngineEvent
// uses the process's one instance.
class EngineLog : public RateLimitedLog {
public:
    explicit EngineLog(Sink sink);
    void log(EngineEvent kind, std::string_view source, std::string_view text,
             Clock::time_point now = Clock::now()) {
        RateLimitedLog::log(static_cast<std::size_t>(kind), source, text, now);
    }
};

// `text` made one line that shows what it holds: invalid UTF-8 and every byte of a broken
// sequence as \xNN; C0 and C1 controls, DEL, line and paragraph separators, bidi overrides
// and isolates and the other invisible format characters as \u{NNNN} (C0 and DEL as \xNN).
// At most `maxBytes` of the text are shown, "..." marking the cut.
std::string visibleText(std::string_view text, std::size_t maxBytes = 512);

// Logs through the process's SecurityLog, which writes "Corvane: security: ..." lines to
// standard error. `source` is the address text of the request the event is about.
void LogSecurityEvent(SecurityEvent kind, std::string_view source, std::string_view text);

// Logs through the process's EngineLog, which writes "Corvane: ..." lines to standard error
// (never a password or key). `source` is the address of the request, or what started the
// event ("start-up").
void LogEngineEvent(EngineEvent kind, std::string_view source, std::string_view text);

}  // namespace ravizo
