#include "engine/quota.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/storage.h"

namespace fs = std::filesystem;

namespace ravizo::engine {

struct QuotaAccount::Ledger {
    std::string key;
    int holders = 0;  // guarded by QuotaLedgers::mutex_

    // Held while a file is put in place, a counted deletion runs or the folders are counted,
    // so each sees the files as the ledger does. Taken before `mutex`.
    std::mutex filesMutex;

    struct Incoming {
        std::string target;
        std::uint64_t credit = 0;    // bytes of the old file it may use while it arrives
        std::uint64_t received = 0;  // bytes taken
        std::uint64_t charge() const { return received > credit ? received - credit : 0; }
    };
    mutable std::mutex mutex;  // guards what follows
    std::uint64_t limit = 0;
    std::uint64_t used = 0;      // bytes of the user's files
    std::uint64_t inFlight = 0;  // sum of every incoming file's charge()
    std::unordered_map<std::uint64_t, Incoming> incoming;
    // Target -> the incoming file that may use the bytes of the file standing there.
    std::unordered_map<std::string, std::uint64_t> claims;
    std::uint64_t nextId = 1;

    // The file standing at `target` is gone or replaced: nobody may use its bytes any more.
    void dropClaim(const std::string& target) {
        auto claim = claims.find(target);
        if (claim == claims.end()) return;
        auto file = incoming.find(claim->second);
        if (file != incoming.end()) {
            inFlight -= file->second.charge();
            file->second.credit = 0;
            inFlight += file->second.charge();
        }
        claims.erase(claim);
    }
};

namespace {

// One spelling per file ("\a\\b" and "a\.\b" name the same one), without a trailing
// separator.
std::string targetKey(std::string_view path) {
    std::string key = fs::path(nativePath(path)).lexically_normal().string();
    while (key.size() > 1 && key.back() == '/') key.pop_back();
    return key;
}

// Bytes a deletion of `path` can free: a regular file's size or a folder's tree.
std::uint64_t bytesAt(std::string_view path) {
    std::error_code ec;
    const fs::path native(nativePath(path));
    const fs::file_status status = fs::symlink_status(native, ec);
    if (fs::is_regular_file(status)) {
        const std::uintmax_t size = fs::file_size(native, ec);
        return ec ? 0 : size;
    }
    return fs::is_directory(status) ? treeSize(path) : 0;
}

}  // namespace

std::uint64_t quotaBytes(const Engine& engine) {
    return engine.diskSize > 0 ? static_cast<std::uint64_t>(engine.diskSize) * 1024u * 1024u : 0;
}

std::uint64_t diskUsedBytes(const Engine& engine, std::string_view user) {
    return treeSize(engine.diskFolder(user));
}

std::uint64_t quotaUsedBytes(const Engine& engine, std::string_view user) {
    return diskUsedBytes(engine, user) + treeSize(engine.saveFolder(user));
}

QuotaAccount::QuotaAccount(QuotaAccount&& other) noexcept
    : owner_(other.owner_), ledger_(std::move(other.ledger_)) {}

QuotaAccount::~QuotaAccount() {
    if (ledger_) owner_->release(ledger_);
}

QuotaReservation QuotaAccount::reserveFile(const std::string& target,
                                           std::uint64_t replacedBytes) {
    std::lock_guard lock(ledger_->mutex);
    const std::uint64_t id = ledger_->nextId++;
    Ledger::Incoming file{targetKey(target)};
    if (replacedBytes > 0 && ledger_->claims.emplace(file.target, id).second)
        file.credit = replacedBytes;
    ledger_->incoming.emplace(id, std::move(file));
    return QuotaReservation(ledger_, id);
}

std::uint64_t QuotaAccount::chargedBytes() const {
    std::lock_guard lock(ledger_->mutex);
    return ledger_->used + ledger_->inFlight;
}

QuotaReservation::QuotaReservation(QuotaReservation&& other) noexcept
    : ledger_(std::move(other.ledger_)), id_(other.id_) {}

QuotaReservation& QuotaReservation::operator=(QuotaReservation&& other) noexcept {
    if (this != &other) {
        release();
        ledger_ = std::move(other.ledger_);
        id_ = other.id_;
    }
    return *this;
}

QuotaReservation::~QuotaReservation() { release(); }

void QuotaReservation::release() {
    if (!ledger_) return;
    {
        std::lock_guard lock(ledger_->mutex);
        auto file = ledger_->incoming.find(id_);
        ledger_->inFlight -= file->second.charge();
        auto claim = ledger_->claims.find(file->second.target);
        if (claim != ledger_->claims.end() && claim->second == id_) ledger_->claims.erase(claim);
        ledger_->incoming.erase(file);
    }
    ledger_.reset();
}

bool QuotaReservation::take(std::uint64_t bytes) {
    if (!ledger_) return false;
    std::lock_guard lock(ledger_->mutex);
    QuotaAccount::Ledger& l = *ledger_;
    QuotaAccount::Ledger::Incoming& file = l.incoming.at(id_);
    const std::uint64_t before = file.charge();
    file.received += bytes;
    const std::uint64_t extra = file.charge() - before;
    // Bytes within the old file's size are free: the file they replace is counted already.
    // A quota of 0 stores nothing.
    if ((l.limit == 0 && bytes > 0) || (extra > 0 && l.used + l.inFlight + extra > l.limit)) {
        file.received -= bytes;
        return false;
    }
    l.inFlight += extra;
    return true;
}

bool QuotaReservation::store(const std::function<std::optional<std::uint64_t>()>& putInPlace) {
    if (!ledger_) return false;
    std::optional<std::uint64_t> replaced;
    {
        std::lock_guard files(ledger_->filesMutex);
        replaced = putInPlace();
        if (replaced) {
            std::lock_guard lock(ledger_->mutex);
            QuotaAccount::Ledger& l = *ledger_;
            QuotaAccount::Ledger::Incoming& file = l.incoming.at(id_);
            l.used -= std::min(l.used, *replaced);
            l.used += file.received;
            // Whoever else was to replace the old file finds a new one there.
            l.dropClaim(file.target);
        }
    }
    release();
    return replaced.has_value();
}

QuotaAccount QuotaLedgers::open(const Engine& engine, std::string_view user) {
    std::shared_ptr<QuotaAccount::Ledger> ledger;
    std::unique_lock<std::mutex> filesLock, countLock;
    {
        std::lock_guard lock(mutex_);
        const std::string key = engine.userFolder(user);
        std::shared_ptr<QuotaAccount::Ledger>& slot = ledgers_[key];
        if (!slot) {
            // Others of the account wait for the count before they take or store anything.
            slot = std::make_shared<QuotaAccount::Ledger>();
            slot->key = key;
            filesLock = std::unique_lock(slot->filesMutex);
            countLock = std::unique_lock(slot->mutex);
        }
        ++slot->holders;
        ledger = slot;
    }
    if (countLock) {
        ledger->limit = quotaBytes(engine);
        ledger->used = quotaUsedBytes(engine, user);
    }
    return QuotaAccount(this, std::move(ledger));
}

void QuotaLedgers::release(const std::shared_ptr<QuotaAccount::Ledger>& ledger) {
    std::lock_guard lock(mutex_);
    if (--ledger->holders == 0) ledgers_.erase(ledger->key);
}

bool QuotaLedgers::deleteCounted(const Engine& engine, std::string_view user,
                                 std::string_view path) {
    std::shared_ptr<QuotaAccount::Ledger> ledger;
    {
        std::lock_guard lock(mutex_);
        auto it = ledgers_.find(engine.userFolder(user));
        if (it != ledgers_.end()) {
            ledger = it->second;
            ++ledger->holders;
        }
    }
    // No transfer of the account runs: the next one counts what is left.
    if (!ledger) return deleteTree(path);
    const QuotaAccount hold(this, ledger);
    std::lock_guard files(ledger->filesMutex);
    const std::uint64_t before = bytesAt(path);
    const bool deleted = deleteTree(path);
    const std::uint64_t after = bytesAt(path);
    std::lock_guard lock(ledger->mutex);
    const std::uint64_t freed = before > after ? before - after : 0;
    ledger->used -= std::min(ledger->used, freed);
    const std::string gone = targetKey(path);
    std::vector<std::string> targets;
    for (const auto& [target, id] : ledger->claims)
        if (target == gone || (target.size() > gone.size() && target.starts_with(gone) &&
                               target[gone.size()] == '/'))
            targets.push_back(target);
    for (const std::string& target : targets) ledger->dropClaim(target);
    return deleted;
}

QuotaLedgers& quotaLedgers() {
    static QuotaLedgers instance;
    return instance;
}

}  // namespace ravizo::engine
