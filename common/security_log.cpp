/*
 * Turns arbitrary text into a printable one-line form and limits how many log lines each source
 * may produce. RateLimitedLog keeps, under a mutex, a table of sources keyed by their shown name
 * (prefixed by the kind number when kinds are limited apart), each with a window start, a count of
 * lines written and suppressed counts per kind. Each log call first closes ended windows, turning
 * their suppressed counts into one summary line, then writes or counts the new line; all lines
 * reach the sink after the mutex is released. SecurityLog and EngineLog fix the kind names and
 * that per-kind choice, and each Log function sends its kinds through one static instance printing
 * to stderr.
 */
#include "common/security_log.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "common/text.h"

namespace ravizo {

namespace {

// Code points a terminal or viewer would act on or hide instead of show: C1 controls, line
// and paragraph separators, and the format characters (bidi overrides and isolates among
// them), which reorder or hide text around them.
bool invisible(std::uint32_t cp) {
    struct Range {
        std::uint32_t first, last;
    };
    static constexpr Range kRanges[] = {
        {0x80, 0x9F},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
        {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},
        {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},
        {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD},
        {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A},
        {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    };
    for (const Range& r : kRanges)
        if (cp >= r.first && cp <= r.last) return true;
    return false;
}

// Pads with leading zeros up to `digits` but never truncates: 0x1F with 2 digits gives 1F, 0x110BD
// with 4 gives 110BD, and 0 with 2 gives 00.
void appendHex(std::string& out, std::uint32_t value, int digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    while (value > 0 || static_cast<int>(hex.size()) < digits) {
        hex.insert(hex.begin(), kHex[value & 0xF]);
        value >>= 4;
    }
    out += hex;
}

}  // namespace

std::string visibleText(std::string_view text, std::size_t maxBytes) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && i < maxBytes) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F) {
                out += "\\x";
                appendHex(out, c, 2);
            } else {
                out += static_cast<char>(c);
            }
            ++i;
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t length = decodeUtf8(text.substr(i), cp);
        if (length == 0) {
            out += "\\x";
            appendHex(out, c, 2);
            ++i;
        } else if (invisible(cp)) {
            out += "\\u{";
            appendHex(out, cp, 4);
            out += '}';
            i += length;
        } else {
            out.append(text.substr(i, length));
            i += length;
        }
    }
    if (i < text.size()) out += "...";
    return out;
}

RateLimitedLog::RateLimitedLog(Sink sink, std::vector<std::string> kindNames, bool perKind)
    : sink_(std::move(sink)), kindNames_(std::move(kindNames)), perKind_(perKind) {}

// nextWindowEnd_ holds the earliest end among open windows, so most calls return at once.
// Otherwise every source is checked: expired ones emit a summary if anything was suppressed and
// are erased, and the earliest remaining end is stored again, or max when none remain. Three
// suppressed lines of kind 0 and one of kind 2 give "suppressed: 4 more lines from ..." listing
// both kinds with their counts.
void RateLimitedLog::endWindows(Clock::time_point now, std::vector<std::string>& lines) {
    if (now < nextWindowEnd_) return;
    nextWindowEnd_ = Clock::time_point::max();
    for (auto it = sources_.begin(); it != sources_.end();) {
        const Source& s = it->second;
        const Clock::time_point end = s.windowStart + kWindow;
        if (now < end) {
            nextWindowEnd_ = std::min(nextWindowEnd_, end);
            ++it;
            continue;
        }
        std::size_t total = 0;
        std::string kinds;
        for (std::size_t k = 0; k < s.suppressed.size(); ++k) {
            if (s.suppressed[k] == 0) continue;
            total += s.suppressed[k];
            kinds += (kinds.empty() ? "" : ", ") + kindNames_[k] + ": " +
                     std::to_string(s.suppressed[k]);
        }
        if (total > 0)
            lines.push_back("suppressed: " + std::to_string(total) + " more lines from " +
                            s.shown + " (" + kinds + ")");
        it = sources_.erase(it);
    }
}

// Summaries of ended windows precede the new line in `lines`, and everything is passed to the sink
// only after the lock is released.
void RateLimitedLog::log(std::size_t kind, std::string_view source, std::string_view text,
                         Clock::time_point now) {
    std::vector<std::string> lines;
    {
        std::lock_guard lock(mutex_);
        endWindows(now, lines);
        std::string shown = visibleText(source, 64);
        if (shown.empty()) shown = "?";
        // The sources beyond a full table share one allowance (per kind when kinds are
        // limited apart, so that one kind's flood cannot use up another's) rather than push
        // out the ones followed, whose lines would then come again.
        const auto othersKey = [this](std::size_t k) {
            return perKind_ ? std::to_string(k) + " " : std::string();
        };
        // Shared entries sit in the same table, so they are left out of the cap: the table holds
        // kMaxSources followed sources plus at most one shared entry per kind.
        std::size_t sharedEntries = 0;
        for (std::size_t k = 0; k < (perKind_ ? kindNames_.size() : 1); ++k)
            sharedEntries += sources_.count(othersKey(k));
        // With perKind_, source x logging kind 1 gets key "1 x", limiting that source separately
        // for each kind.
        std::string key = perKind_ ? std::to_string(kind) + " " + shown : shown;
        auto it = sources_.find(key);
        // Only a source not yet in the table is diverted, and the key is reassigned so the shared
        // entry is found or created; a source already followed keeps its own entry.
        if (it == sources_.end() && sources_.size() >= kMaxSources + sharedEntries) {
            it = sources_.find(key = othersKey(kind));
            shown = kOtherSources;
        }
        if (it == sources_.end()) {
            // A new entry starts its window now, and lowering nextWindowEnd_ makes endWindows
            // check it when that window ends.
            Source fresh{now, shown, 0, std::vector<std::size_t>(kindNames_.size())};
            it = sources_.emplace(key, std::move(fresh)).first;
            nextWindowEnd_ = std::min(nextWindowEnd_, now + kWindow);
        }
        Source& s = it->second;
        // Within one window a source writes kLinesPerSource lines; later ones are only counted by
        // kind for the summary.
        if (s.written < kLinesPerSource) {
            ++s.written;
            lines.push_back(kindNames_[kind] + ": " + visibleText(text));
        } else {
            ++s.suppressed[kind];
        }
    }
    for (const std::string& line : lines) sink_(line);
}

// Each constructor below gives one name per kind, indexed by the enum value, and the assertion
// ties those counts to the enums.
static_assert(static_cast<int>(SecurityEvent::kCount) == 4 &&
              static_cast<int>(EngineEvent::kCount) == 5, "a kind without a name");

SecurityLog::SecurityLog(Sink sink)
    : RateLimitedLog(std::move(sink),
                     {"login locked", "wrong address", "path refused", "registration limited"},
                     /*perKind=*/false) {}

EngineLog::EngineLog(Sink sink)
    : RateLimitedLog(std::move(sink),
                     {"not stored", "registration refused", "quarantined",
                      "stale accounts removed", "settings"},
                     /*perKind=*/true) {}

void LogSecurityEvent(SecurityEvent kind, std::string_view source, std::string_view text) {
    // A function-local static is built on first use and shared by every caller, whose calls its
    // mutex then serializes.
    static SecurityLog log([](const std::string& line) {
        std::fprintf(stderr, "Corvane: security: %s\n", line.c_str());
    });
    log.log(kind, source, text);
}

void LogEngineEvent(EngineEvent kind, std::string_view source, std::string_view text) {
    static EngineLog log([](const std::string& line) {
        std::fprintf(stderr, "Corvane: %s\n", line.c_str());
    });
    log.log(kind, source, text);
}

}  // namespace ravizo
