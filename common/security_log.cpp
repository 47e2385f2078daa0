#include "common/security_log.h"

#include <cstdio>

namespace ravizo {

namespace {

std::string_view kindName(SecurityEvent kind) {
    switch (kind) {
    case SecurityEvent::kLoginLocked: return "login locked";
    case SecurityEvent::kWrongAddress: return "wrong address";
    case SecurityEvent::kPathRefused: return "path refused";
    case SecurityEvent::kNotStored: return "not stored";
    case SecurityEvent::kRegistrationLimited: return "registration limited";
    case SecurityEvent::kCount: break;
    }
    return "event";
}

// Guests choose names; a line end in one must not forge a second journal line.
std::string printable(std::string_view text) {
    std::string out(text.substr(0, 512));
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return out;
}

}  // namespace

SecurityLog::SecurityLog(Sink sink) : sink_(std::move(sink)) {}

void SecurityLog::log(SecurityEvent kind, std::string_view text, Clock::time_point now) {
    std::string line;
    {
        std::lock_guard lock(mutex_);
        Counter& c = counters_[static_cast<std::size_t>(kind)];
        if (c.written == 0 || now - c.windowStart >= kWindow) {
            c.windowStart = now;
            c.written = 0;
        }
        if (c.written >= kLinesPerWindow) {
            ++c.suppressed;
            return;
        }
        ++c.written;
        line = std::string(kindName(kind)) + ": " + printable(text);
        if (c.suppressed > 0) {
            line += " (" + std::to_string(c.suppressed) + " more suppressed)";
            c.suppressed = 0;
        }
    }
    sink_(line);
}

void LogSecurityEvent(SecurityEvent kind, std::string_view text) {
    static SecurityLog log([](const std::string& line) {
        std::fprintf(stderr, "Corvane: security: %s\n", line.c_str());
    });
    log.log(kind, text);
}

}  // namespace ravizo
