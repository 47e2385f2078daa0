// How many entries (files, folders, anything) a user's Disk folder may hold. Folders take
// no bytes from the quota, so without a count a few datagrams could make a hundred thousand
// of them. The count is taken once per request or conversation, then each new entry is
// taken from what is left; concurrent conversations of one user may together overshoot by
// what one of them makes. Each budget belongs to one request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/engine.h"

namespace ravizo::engine {

inline constexpr std::uint64_t kMaxDiskEntries = 20000;

class EntryBudget {
public:
    EntryBudget(const Engine& engine, std::string_view user);

    // Whether `relative` (a normalizedInside path below Disk) may be made, together with
    // every folder above it that does not exist yet; if so they are taken from the budget.
    bool take(std::string_view relative);

private:
    std::string disk_;  // the user's Disk folder, storage path
    std::uint64_t used_;
};

}  // namespace ravizo::engine
