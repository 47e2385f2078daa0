/*
 * Keeps an account settings file on disk in step with an in-memory profile document and a flat
 * index of its values that ignores ASCII case. Readers call refresh, which compares the file's
 * stamp (device, inode, size and modification time) with the one last loaded and reparses only
 * when they differ; the reader then looks up the value in the index under a shared lock. Writers
 * go through update, which queues each change and lets one thread at a time commit a whole batch.
 * Under writeMutex_ and the file's write lock, the commit reloads if needed, applies every change
 * to doc_, writes a temporary file and patches the index. Each account operation is such a change
 * and rechecks its own precondition against the locked document.
 */
#include "engine/account_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>

#include "common/fields.h"
#include "common/file_io.h"
#include "common/storage.h"
#include "engine/accounts.h"
#include "engine/bindings.h"

namespace ravizo::engine {

namespace {

// Given to listSection where the whole section is wanted.
constexpr std::size_t kWholeSection = std::numeric_limits<std::size_t>::max();

// Both parts are upper-cased and joined by a newline, so ("Bob","Pass") and ("BOB","pass") both
// map to "BOB\nPASS".
std::string indexKey(std::string_view section, std::string_view key) {
    std::string out = toUpperAscii(section);
    out += '\n';
    out += toUpperAscii(key);
    return out;
}

// Empty pieces are dropped, so "a,,b," gives {"a","b"} and an empty list gives none.
std::vector<std::string> splitHashes(std::string_view list) {
    std::vector<std::string> out;
    for (std::string_view hash : splitAt(list, ','))
        if (!hash.empty()) out.emplace_back(hash);
    return out;
}

}  // namespace

AccountStore::AccountStore(std::string settingsPath)
    : path_(std::move(settingsPath)), native_(nativePath(path_)) {}

// Two stamps match only for the same file (same device and inode) with the same size and the same
// nanosecond modification time. A file replaced by rename has a new inode, so it reads as changed.
AccountStore::Stamp AccountStore::stampOf(const struct stat& st) {
    Stamp stamp;
    stamp.present = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<std::uint64_t>(st.st_size);
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

// A file that cannot be stat'ed gets a default Stamp whose present is false, the same stamp a
// missing file gets.
AccountStore::Stamp AccountStore::stampOf(const std::string& nativePath) {
    struct stat st {};
    return ::stat(nativePath.c_str(), &st) == 0 ? stampOf(st) : Stamp{};
}

bool AccountStore::isCurrent(const Stamp& stamp) const {
    std::shared_lock lock(indexMutex_);
    return stamp == stamp_;
}

// The new index is built outside the lock, then swapped in together with its stamp in one
// unique-locked step. Readers therefore see either the old index and old stamp or the new index
// and new stamp, never a mix.
void AccountStore::publish(const Stamp& stamp) const {
    std::unordered_map<std::string, std::string> index;
    doc_.forEachValue([&](std::string_view section, std::string_view key, std::string_view v) {
        index.emplace(indexKey(section, key), std::string(v));  // the first line of a key wins
    });
    std::unique_lock lock(indexMutex_);
    index_.swap(index);
    stamp_ = stamp;
}

// Every caller shown holds writeMutex_, which is what guards doc_; indexMutex_ only guards the
// index and the stamp.
void AccountStore::load(std::string_view bytes, const Stamp& stamp) const {
    doc_ = profile::Document::parse(bytes);
    publish(stamp);
}

// The fast path is one stat and a shared-locked compare; the open and read below run only when the
// stamp has changed.
void AccountStore::refresh() const {
    if (isCurrent(stampOf(native_))) return;
    // Serialises reloads with commits, since both replace doc_.
    std::lock_guard writer(writeMutex_);
    const int fd = ::open(native_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Gone: no accounts, as profile::get reads it. Unreadable for now: keep what we have.
        if (!stampOf(native_).present) load({}, Stamp{});
        return;
    }
    // Stamped from the open file, so a replacement after this reads as a change next time.
    struct stat st {};
    // A failed fstat or a file that is not regular gives a stamp that is not present, so nothing
    // is read and nothing is loaded.
    const Stamp opened = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? stampOf(st) : Stamp{};
    std::string bytes;
    bool whole = opened.present && !isCurrent(opened);  // not read meanwhile by another thread
    if (whole) bytes.reserve(static_cast<std::size_t>(opened.size));
    char buffer[65536];
    // Reads until read returns 0. EINTR retries; any other error drops the whole read and keeps
    // the state already loaded.
    for (ssize_t got; whole && (got = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno != EINTR) whole = false;
        if (got > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    if (whole) load(bytes, opened);
}

// A missing entry reads as an empty string, the same as an empty value.
std::string AccountStore::value(std::string_view section, std::string_view key) const {
    refresh();
    const std::string wanted = indexKey(section, key);
    std::shared_lock lock(indexMutex_);
    auto at = index_.find(wanted);
    return at == index_.end() ? std::string() : at->second;
}

std::string AccountStore::password(std::string_view name) const {
    return value(name, kPasswordKey);
}

std::string AccountStore::loginDate(std::string_view name) const {
    return value(kLoginTimeSection, name);
}

// All three keys are read under one shared lock, so they come from a single published index.
AccountStore::Binding AccountStore::binding(std::string_view name) const {
    refresh();
    const std::string address = indexKey(kLoginAddressSection, name);
    const std::string use = indexKey(kLoginUseSection, name);
    const std::string keys = indexKey(kLoginKeySection, name);
    Binding out;
    std::shared_lock lock(indexMutex_);
    if (auto at = index_.find(address); at != index_.end()) out.address = at->second;
    if (auto at = index_.find(use); at != index_.end()) out.lastUse = at->second;
    if (auto at = index_.find(keys); at != index_.end()) out.keyHashes = splitHashes(at->second);
    return out;
}

// Lists doc_ itself rather than the index, so it holds writeMutex_ to stop a reload or a commit
// from replacing doc_ during the listing.
profile::KeyValues AccountStore::loginDates() const {
    refresh();
    std::lock_guard writer(writeMutex_);
    return doc_.listSection(kLoginTimeSection, kWholeSection);
}

bool AccountStore::update(const std::function<bool(profile::Document&)>& change,
                          std::string* failure) {
    // mine lives on this thread's stack. The committing thread writes its result, failure and done
    // through the queued pointer, and this thread waits until done is set, so the pointer stays
    // valid for as long as it is used.
    Pending mine{&change};
    std::unique_lock queue(queueMutex_);
    queue_.push_back(&mine);
    // Wakes when a committer has finished this entry, or when no commit is running, so that this
    // thread becomes the committer.
    queueChanged_.wait(queue, [&] { return mine.done || !committing_; });
    if (mine.done) {
        if (failure) *failure = mine.failure;
        return mine.result;
    }
    // Nobody is saving: this writer saves what has queued up meanwhile, its own change too.
    committing_ = true;
    std::vector<Pending*> batch;
    batch.swap(queue_);
    // The queue lock is released while committing so that other writers can queue up for the next
    // batch.
    queue.unlock();
    auto finish = [&] {
        queue.lock();
        for (Pending* p : batch) p->done = true;
        committing_ = false;
        queueChanged_.notify_all();
    };
    try {
        commit(batch);
    } catch (...) {
        for (Pending* p : batch) p->result = false;
        finish();
        throw;
    }
    finish();
    if (failure) *failure = mine.failure;
    return mine.result;
}

void AccountStore::commit(const std::vector<Pending*>& batch) {
    std::lock_guard writer(writeMutex_);
    FileWriteLock lock(native_);
    auto failed = [&batch](int error) {
        for (Pending* p : batch) p->failure = error ? std::strerror(error) : "unknown error";
    };
    if (!lock.locked()) return failed(errno);  // every result false
    // Nobody else replaces the file while we hold its lock, so this stamp is the locked file's.
    const Stamp locked = stampOf(native_);
    // Reloads when the file changed since the last load, for example through another process, so
    // that the batch applies to the file's current content.
    if (!isCurrent(locked)) load(lock.read(), locked);
    std::vector<profile::Document::Change> changes;
    // doc_ logs each edit into changes, and publishChanges uses that log to patch the index
    // instead of rebuilding it.
    doc_.recordChanges(&changes);
    bool changed = false;
    try {
        for (Pending* p : batch) {
            // A change returns true when it edited doc_. For example, setUsedSize with an
            // unchanged figure returns false, and its result is true.
            const bool mine = (*p->change)(doc_);
            p->result = !mine;  // nothing to save counts as done
            changed = changed || mine;
        }
    } catch (...) {
        doc_.recordChanges(nullptr);
        load(lock.read(), locked);  // none of the batch is saved
        throw;
    }
    doc_.recordChanges(nullptr);
    if (!changed) return;
    TempFileWriter out;
    Stamp written;
    // saveBuffer_ is reused from commit to commit; only the committing thread, holding
    // writeMutex_, touches it.
    doc_.serializeTo(saveBuffer_);
    const bool saved = out.open(native_) && out.write(saveBuffer_) &&
                       (written = stampOf(out.temporaryPath()), written.present) &&
                       out.commit(/*sync=*/true);
    if (!saved) {
        // Every entry gets the errno of the failing step. Reloading from the locked file drops the
        // batch's edits from doc_.
        failed(errno);
        load(lock.read(), locked);  // the file is as it was
        return;
    }
    for (Pending* p : batch) p->result = true;
    publishChanges(changes, written);
}

void AccountStore::publishChanges(const std::vector<profile::Document::Change>& changes,
                                  const Stamp& stamp) const {
    // An account-level write touches a handful of keys; past that (a cleanup of many
    // accounts) one pass over the document costs less than a look-up per key.
    constexpr std::size_t kMostChanges = 64;
    if (changes.size() > kMostChanges) return publish(stamp);
    bool whole = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> entries;
    for (const auto& c : changes) {
        if (c.wholeSection) {
            // A later section of the same name reads now: rare enough to index it all.
            whole = whole || doc_.hasSection(c.section);
            continue;
        }
        // A known change carries its new value. For any other change the key is read back from
        // doc_, and an empty result removes the index entry, matching value(), which reads a
        // missing key as empty.
        if (c.known) {
            entries.emplace_back(indexKey(c.section, c.key), c.value);
        } else {
            std::string now = doc_.get(c.section, c.key);
            entries.emplace_back(indexKey(c.section, c.key),
                                 now.empty() ? std::nullopt : std::optional(std::move(now)));
        }
    }
    if (whole) return publish(stamp);
    std::unique_lock lock(indexMutex_);
    for (auto& [key, value] : entries) {
        if (value) {
            index_.insert_or_assign(std::move(key), std::move(*value));
        } else {
            index_.erase(key);
        }
    }
    // The stamp moves in the same locked step as the patched entries.
    stamp_ = stamp;
}

// created is set only when the change ran, so a taken name and a failed write both return false;
// writeFailure is filled only when the write failed.
bool AccountStore::createAccount(std::string_view name, std::string_view hash,
                                 std::string_view date, std::string* writeFailure) {
    bool created = false;
    const bool saved = update([&](profile::Document& d) {
        if (!d.get(name, kPasswordKey).empty()) return false;  // a racing registration came first
        d.write(name, kPasswordKey, hash);
        d.write(kLoginTimeSection, name, date);
        created = true;
        return true;
    }, writeFailure);
    return created && saved;
}

// Removes the account only while its password hash still equals hash, so a later password change
// keeps the account. The login-time section is dropped once it is empty.
bool AccountStore::removeRegistration(std::string_view name, std::string_view hash) {
    bool removed = false;
    const bool saved = update([&](profile::Document& d) {
        if (d.get(name, kPasswordKey) != hash) return false;
        d.deleteSection(name);
        d.deleteKey(kLoginTimeSection, name);
        if (d.listSection(kLoginTimeSection, kWholeSection).empty())
            d.deleteSection(kLoginTimeSection);
        removed = true;
        return true;
    });
    return removed && saved;
}

// With expected, the stored hash must equal it; without expected, the account only has to exist.
bool AccountStore::replacePassword(std::string_view name, std::string_view hash,
                                   const std::string* expected, std::string* writeFailure) {
    bool changed = false;
    const bool saved = update([&](profile::Document& d) {
        const std::string current = d.get(name, kPasswordKey);
        if (expected ? current != *expected : current.empty()) return false;  // changed meanwhile
        d.write(name, kPasswordKey, hash);
        changed = true;
        return true;
    }, writeFailure);
    return changed && saved;
}

bool AccountStore::recordLogin(std::string_view name, std::string_view checked,
                               const std::string* upgradedHash, std::string_view date,
                               std::string_view ip, std::string_view keyHash, std::int64_t now,
                               std::string* writeFailure) {
    bool recorded = false;
    const bool saved = update([&](profile::Document& d) {
        const std::string current = d.get(name, kPasswordKey);
        // An account removed meanwhile is not recorded, and the call returns false.
        if (current.empty()) return false;
        // A racing login may have upgraded it already, or a racing "userpass" changed it.
        if (upgradedHash && current == checked) d.write(name, kPasswordKey, *upgradedHash);
        d.write(kLoginTimeSection, name, date);
        recordBinding(d, name, ip, keyHash, now);
        recorded = true;
        return true;
    }, writeFailure);
    return recorded && saved;
}

// Writes the last-use time only for the address currently bound. For a different ip the change
// returns false, nothing is written, and the call returns true.
bool AccountStore::recordUse(std::string_view name, std::string_view ip, std::int64_t now) {
    return update([&](profile::Document& d) {
        if (d.get(kLoginAddressSection, name) != ip) return false;
        d.write(kLoginUseSection, name, std::to_string(now));
        return true;
    });
}

// Removes every copy of keyHash from the comma list. When none remain, the whole binding goes
// through forgetBinding; otherwise the remaining hashes are joined back.
bool AccountStore::endKey(std::string_view name, std::string_view keyHash) {
    bool ended = false;
    const bool saved = update([&](profile::Document& d) {
        std::vector<std::string> hashes = splitHashes(d.get(kLoginKeySection, name));
        std::erase_if(hashes, [&](const std::string& h) {
            const bool match = h == keyHash;
            ended = ended || match;
            return match;
        });
        if (!ended) return false;
        if (hashes.empty()) {
            forgetBinding(d, name);
        } else {
            d.write(kLoginKeySection, name, joinKeyHashes(hashes));
        }
        return true;
    });
    return ended && saved;
}

bool AccountStore::setUsedSize(std::string_view name, std::string_view megabytes) {
    // "usersize" comes often; a write (and an fsync) only when the figure moved.
    if (value(name, kUsedSizeKey) == megabytes) return true;
    return update([&](profile::Document& d) {
        // Checked again inside update, because another writer may have set the figure between the
        // unlocked read above and this commit.
        if (d.get(name, kUsedSizeKey) == megabytes) return false;
        d.write(name, kUsedSizeKey, megabytes);
        return true;
    });
}

// An empty list returns true without touching the file. Each name is removed both as its own
// section and as a key of the four login sections, all in one update, so a single write covers
// every account.
bool AccountStore::removeAccounts(const std::vector<std::string>& names) {
    if (names.empty()) return true;
    std::set<std::string> sections;
    for (const std::string& name : names) sections.insert(toUpperAscii(name));
    std::map<std::string, std::set<std::string>> keys;
    for (std::string_view section :
         {kLoginTimeSection, kLoginAddressSection, kLoginUseSection, kLoginKeySection})
        keys[toUpperAscii(section)] = sections;
    return update([&](profile::Document& d) {
        d.deleteMany(sections, keys);
        return true;
    });
}

}  // namespace ravizo::engine
