// The quota the engine holds: DISKSIZE for everything a user keeps, Disk and Save together,
// whichever transfer brings it, so a modified client cannot fill the server's disk.
//
// One ledger per account. Every upload and save backup of the account takes its bytes from
// it as they arrive and gives them back when its file is dropped; a stored file that
// replaced another gives the old one's size back. Concurrent transfers of one account
// therefore share one sum and cannot together pass the quota.
//
// Ownership: QuotaLedgers owns the ledgers; the engine's one instance is quotaLedgers().
// A ledger is made, by counting the user's Disk and Save folders, when a transfer of the
// account opens it while no other transfer holds it; every QuotaAccount holds it, and it
// goes with the last one, when the account's last running transfer ends. The next transfer
// counts again, so a count never outlives a run of overlapping transfers. Thread-safe.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/engine.h"

namespace ravizo::engine {

// DISKSIZE in bytes (0 for a quota of 0 or below).
std::uint64_t quotaBytes(const Engine& engine);

// The user's used size as "usersize" counts it: every regular file below Disk. The quota
// holds Disk and Save together; the old clients show and check this smaller number.
std::uint64_t diskUsedBytes(const Engine& engine, std::string_view user);

// What the quota holds the user to: every regular file below Disk and Save.
std::uint64_t quotaUsedBytes(const Engine& engine, std::string_view user);

class QuotaLedgers;
class QuotaReservation;

// A transfer's hold on its account's ledger. Keep it for the whole conversation, longer
// than any QuotaReservation taken from it.
class QuotaAccount {
public:
    QuotaAccount(QuotaAccount&& other) noexcept;
    QuotaAccount(const QuotaAccount&) = delete;
    QuotaAccount& operator=(const QuotaAccount&) = delete;
    QuotaAccount& operator=(QuotaAccount&&) = delete;
    ~QuotaAccount();

    // A file being received for `target` (a native path in the user's folders), where a
    // regular file of `replacedBytes` stands now (0 for none). The first file in flight for
    // a target may use the old file's bytes while it arrives; others for the same target
    // count in full, so one old file is never counted free twice.
    QuotaReservation reserveFile(const std::string& target, std::uint64_t replacedBytes);

    // What the ledger holds now: stored bytes and bytes of files in flight (for tests).
    std::uint64_t chargedBytes() const;

    struct Ledger;

private:
    friend class QuotaLedgers;
    QuotaAccount(QuotaLedgers* owner, std::shared_ptr<Ledger> ledger)
        : owner_(owner), ledger_(std::move(ledger)) {}
    QuotaLedgers* owner_;
    std::shared_ptr<Ledger> ledger_;
};

// One incoming file's share of its account's ledger. Destroyed without store(), its bytes
// go back.
class QuotaReservation {
public:
    QuotaReservation(QuotaReservation&& other) noexcept;
    QuotaReservation& operator=(QuotaReservation&& other) noexcept;
    QuotaReservation(const QuotaReservation&) = delete;
    QuotaReservation& operator=(const QuotaReservation&) = delete;
    ~QuotaReservation();

    // Takes `bytes` more for data about to be written. False, taking nothing, when they
    // would pass the quota.
    bool take(std::uint64_t bytes);
    // Runs `putInPlace` with the account's files held still (no other store or counted
    // deletion runs meanwhile). It returns the size of the regular file it replaced (0 for
    // none), or nullopt when nothing was stored. True when stored; either way the
    // reservation is settled.
    bool store(const std::function<std::optional<std::uint64_t>()>& putInPlace);

private:
    friend class QuotaAccount;
    QuotaReservation(std::shared_ptr<QuotaAccount::Ledger> ledger, std::uint64_t id)
        : ledger_(std::move(ledger)), id_(id) {}
    void release();
    std::shared_ptr<QuotaAccount::Ledger> ledger_;
    std::uint64_t id_ = 0;
};

class QuotaLedgers {
public:
    QuotaLedgers() = default;
    QuotaLedgers(const QuotaLedgers&) = delete;
    QuotaLedgers& operator=(const QuotaLedgers&) = delete;

    // The user's ledger, counted now when no transfer of the account holds one.
    QuotaAccount open(const Engine& engine, std::string_view user);

    // Deletes `path` (a storage path in the user's folders) like deleteTree; while transfers
    // of the account run, what it removes goes back to their ledger, and a file in flight
    // loses the bytes of an old file it was to replace there.
    bool deleteCounted(const Engine& engine, std::string_view user, std::string_view path);

private:
    friend class QuotaAccount;
    void release(const std::shared_ptr<QuotaAccount::Ledger>& ledger);

    std::mutex mutex_;
    // By user folder; guarded by mutex_. A ledger leaves with its last holder.
    std::unordered_map<std::string, std::shared_ptr<QuotaAccount::Ledger>> ledgers_;
};

// The engine's ledgers.
QuotaLedgers& quotaLedgers();

}  // namespace ravizo::engine
