// Security events for the operator: one line each on standard error (the service's
// journal), rate-limited per kind so a flood of refused requests cannot flood the journal
// or slow the workers. Lines carry names and addresses, never a password. Thread-safe.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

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

// Writes at most kLinesPerWindow lines per kind in each kWindow; the rest are counted and
// their number reported with the kind's next written line. Each object owns its counters;
// LogSecurityEvent uses the process's one instance.
class SecurityLog {
public:
    using Clock = std::chrono::steady_clock;
    using Sink = std::function<void(const std::string& line)>;
    static constexpr std::size_t kLinesPerWindow = 20;
    static constexpr Clock::duration kWindow = std::chrono::minutes(1);

    explicit SecurityLog(Sink sink);
    // `text` is made one printable line (control characters become "?").
    void log(SecurityEvent kind, std::string_view text, Clock::time_point now = Clock::now());

private:
    struct Counter {
        Clock::time_point windowStart{};
        std::size_t written = 0;
        std::size_t suppressed = 0;
    };
    Sink sink_;
    std::mutex mutex_;
    Counter counters_[static_cast<std::size_t>(SecurityEvent::kCount)];  // guarded by mutex_
};

// Logs through the process's SecurityLog, which writes "Corvane: security: ..." lines to
// standard error.
void LogSecurityEvent(SecurityEvent kind, std::string_view text);

}  // namespace ravizo
