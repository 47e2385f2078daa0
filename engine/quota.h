// The quota the engine holds. A conversation that stores files counts the user's used size
// once, when it starts, and then takes each stored file from what is left, so a modified
// client cannot fill the server's disk; what would go beyond DISKSIZE is received,
// acknowledged and discarded by the caller. Each budget belongs to one conversation.
// Concurrent conversations of one user each count on their own, so together they can
// overshoot by at most what one of them stores.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/engine.h"

namespace ravizo::engine {

// DISKSIZE in bytes (0 for a quota of 0 or below).
std::uint64_t quotaBytes(const Engine& engine);

// The user's used size as "usersize" counts it: every regular file below Disk.
std::uint64_t diskUsedBytes(const Engine& engine, std::string_view user);

class QuotaBudget {
public:
    QuotaBudget(std::uint64_t limitBytes, std::uint64_t usedBytes)
        : limit_(limitBytes), used_(usedBytes) {}

    // For "userup": Disk counted as "usersize" counts it, so the client's own check against
    // the usage it was shown and the engine's agree.
    static QuotaBudget forUploads(const Engine& engine, std::string_view user);
    // For "upsave": Disk and Save together, so save archives cannot grow without bound.
    static QuotaBudget forSaves(const Engine& engine, std::string_view user);

    // The most bytes a file may have that replaces one of `replacedBytes` (0 for a new one).
    std::uint64_t roomFor(std::uint64_t replacedBytes) const;
    // A file of `storedBytes` took the place of one of `replacedBytes`.
    void stored(std::uint64_t replacedBytes, std::uint64_t storedBytes);

private:
    std::uint64_t limit_;
    std::uint64_t used_;
};

}  // namespace ravizo::engine
