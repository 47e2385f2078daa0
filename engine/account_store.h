// The accounts of the settings file, parsed once and held in memory.
//
// Owner: main() makes the one store of the engine and keeps it for the process's life;
// ravizo-admin's Site makes one per run. Handlers reach it through Engine::accounts().
// It guards everything the engine keeps per account in the settings file: passwords, login
// dates, login bindings (address, time of last use, key hashes) and used sizes. Nothing
// else in the engine reads or writes the settings file while serving.
//
// Reads look the parsed copy up and never parse; the copy is read again only when the file
// changed on disk (ravizo-admin and the console write it while the engine runs): its inode,
// size or modification time (in nanoseconds) differs from what the store last read or wrote.
// Writes are serialised, in the process and across processes (the file's write lock, as
// profile::edit takes it), change the parsed copy and replace the file the same way
// (temporary file, fsync, rename), so the bytes on disk are what profile::edit would write.
// A write updates only the entries of the parsed copy it changed, all at once for readers.
// Writes that come while the file is being saved wait and go into the next save together;
// each returns once the file that holds its change is on disk.
// The operations speak of accounts rather than sections, so another back-end can stand
// behind the same calls. Thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/profile.h"

struct stat;

namespace ravizo::engine {

class AccountStore {
public:
    explicit AccountStore(std::string settingsPath);
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    const std::string& settingsPath() const { return path_; }

    // The stored password (hash) of `name`, "" when there is no account.
    std::string password(std::string_view name) const;
    // The stored login date (MM-DD-YYYY) of `name`, or "".
    std::string loginDate(std::string_view name) const;

    struct Binding {
        std::string address;   // dotted address of the last login, "" when unbound
        std::string lastUse;   // Unix seconds as stored, "" when not recorded
        std::vector<std::string> keyHashes;  // oldest first; empty for a keyless binding
    };
    Binding binding(std::string_view name) const;

    // Every login date entry (name as written, date) in file order, however many.
    profile::KeyValues loginDates() const;

    // Each write returns false when its condition did not hold or the file could not be
    // written; the store then holds what the file holds.

    // A new account: password hash and login date. False when it exists already, or (with
    // the reason in `writeFailure`, if given) when the file could not be written.
    bool createAccount(std::string_view name, std::string_view hash, std::string_view date,
                       std::string* writeFailure = nullptr);
    // Takes back a registration, unless the password is no longer `hash`.
    bool removeRegistration(std::string_view name, std::string_view hash);
    // Replaces the password when the stored one still equals `expected` (or, when `expected`
    // is null, when the account exists).
    bool replacePassword(std::string_view name, std::string_view hash,
                         const std::string* expected, std::string* writeFailure = nullptr);
    // A successful login: the login date, the binding to `ip` (see bindings.h) with
    // `keyHash` ("" for a keyless login) and, when `upgradedHash` is given and the password
    // is still `checked`, the upgraded hash. False when the account is gone.
    // When the file could not be written, `writeFailure` (if given) gets the reason.
    bool recordLogin(std::string_view name, std::string_view checked,
                     const std::string* upgradedHash, std::string_view date, std::string_view ip,
                     std::string_view keyHash, std::int64_t now,
                     std::string* writeFailure = nullptr);
    // Marks `name`'s binding to `ip` used at `now`; nothing when it is bound elsewhere.
    bool recordUse(std::string_view name, std::string_view ip, std::int64_t now);
    // Ends the key of `name`'s binding whose hash is `keyHash`, and the binding with its
    // last key. False when no such key was held.
    bool endKey(std::string_view name, std::string_view keyHash);
    // The used size as "usersize" reports it; the file is written only when it changed.
    bool setUsedSize(std::string_view name, std::string_view megabytes);
    // Every trace of the accounts in the settings file (section, login date, binding), all
    // in one write.
    bool removeAccounts(const std::vector<std::string>& names);

private:
    struct Stamp {
        bool present = false;
        std::uint64_t device = 0, inode = 0, size = 0;
        std::int64_t seconds = 0, nanoseconds = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const struct stat& st);
    static Stamp stampOf(const std::string& nativePath);
    bool isCurrent(const Stamp& stamp) const;

    std::string value(std::string_view section, std::string_view key) const;
    // Reads the file again when it changed on disk.
    void refresh() const;
    // Under writeMutex_: parses `bytes` into doc_ and publishes its index with `stamp`.
    void load(std::string_view bytes, const Stamp& stamp) const;
    void publish(const Stamp& stamp) const;
    // Under writeMutex_: applies to the index what `changes` did to doc_, all at once.
    void publishChanges(const std::vector<profile::Document::Change>& changes,
                        const Stamp& stamp) const;
    // Runs `change` on the current contents under the file's write lock; when it reports a
    // change, saves the file. False when the file could not be locked or written. Returns
    // once the file that holds the change is on disk; changes that come while another
    // write is in progress are saved together in the next one. When the file could not be
    // locked or written, `failure` (if given) gets the system's reason.
    bool update(const std::function<bool(profile::Document&)>& change,
                std::string* failure = nullptr);
    struct Pending {
        const std::function<bool(profile::Document&)>* change;
        bool done = false;
        bool result = false;
        std::string failure;  // why the batch was not saved
    };
    // Applies `batch` in order and saves them in one write; sets each one's result.
    void commit(const std::vector<Pending*>& batch);

    const std::string path_;  // as the engine spells it (with "\")
    const std::string native_;

    std::mutex queueMutex_;
    std::condition_variable queueChanged_;
    std::vector<Pending*> queue_;  // waiting for the next write; guarded by queueMutex_
    bool committing_ = false;      // a writer is saving a batch; guarded by queueMutex_

    mutable std::mutex writeMutex_;  // serialises writers and reloads
    mutable profile::Document doc_;  // guarded by writeMutex_
    std::string saveBuffer_;  // guarded by writeMutex_; kept, as the file is saved often

    mutable std::shared_mutex indexMutex_;
    // Upper-case section + '\n' + upper-case key -> value, as profile::get reads it.
    mutable std::unordered_map<std::string, std::string> index_;  // guarded by indexMutex_
    mutable Stamp stamp_;  // what index_ was built from; guarded by indexMutex_
};

}  // namespace ravizo::engine
