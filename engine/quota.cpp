#include "engine/quota.h"

#include "common/storage.h"

namespace ravizo::engine {

std::uint64_t quotaBytes(const Engine& engine) {
    return engine.diskSize > 0 ? static_cast<std::uint64_t>(engine.diskSize) * 1024u * 1024u : 0;
}

std::uint64_t diskUsedBytes(const Engine& engine, std::string_view user) {
    return treeSize(engine.diskFolder(user));
}

QuotaBudget QuotaBudget::forUploads(const Engine& engine, std::string_view user) {
    return QuotaBudget(quotaBytes(engine), diskUsedBytes(engine, user));
}

QuotaBudget QuotaBudget::forSaves(const Engine& engine, std::string_view user) {
    return QuotaBudget(quotaBytes(engine),
                       diskUsedBytes(engine, user) + treeSize(engine.saveFolder(user)));
}

std::uint64_t QuotaBudget::roomFor(std::uint64_t replacedBytes) const {
    // The replaced file's bytes come free when it goes; a count taken while files vanished
    // underneath may hold less than that, so never go below what is left.
    const std::uint64_t usedWithout = used_ > replacedBytes ? used_ - replacedBytes : 0;
    return limit_ > usedWithout ? limit_ - usedWithout : 0;
}

void QuotaBudget::stored(std::uint64_t replacedBytes, std::uint64_t storedBytes) {
    used_ = (used_ > replacedBytes ? used_ - replacedBytes : 0) + storedBytes;
}

}  // namespace ravizo::engine
