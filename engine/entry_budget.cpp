/*
 * Counts the entries in the user's Disk tree once, at construction. Each take then charges only
 * the parts of a path that do not exist yet against kMaxDiskEntries, checking the disk but
 * creating nothing.
 */
#include "engine/entry_budget.h"

#include "common/storage.h"

namespace ravizo::engine {

EntryBudget::EntryBudget(const Engine& engine, std::string_view user)
    : disk_(engine.diskFolder(user)), used_(treeUsage(engine.diskFolder(user)).entries) {}

bool EntryBudget::take(std::string_view relative) {
    std::uint64_t missing = 0;
    std::string path = disk_;
    for (std::size_t start = 0; start < relative.size();) {
        std::size_t end = relative.find('\\', start);
        if (end == std::string_view::npos) end = relative.size();
        path.append(relative.substr(start, end - start));
        if (!exists(path)) ++missing;
        path += '\\';
        start = end + 1;
    }
    // For "a\b\c" where only "a" exists, missing is 2, and both are charged or neither is.
    if (used_ + missing > kMaxDiskEntries) return false;
    used_ += missing;
    return true;
}

}  // namespace ravizo::engine
