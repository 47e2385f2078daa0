/*
 * Hashes and verifies passwords with libsodium argon2id, letting only a bounded number of those
 * runs proceed at once through one process-wide counting gate sized to the core count. Each hash
 * or verification holds a GateTurn for its duration, which waits for a free slot, counts the run
 * and gives the slot back on scope exit, early returns included. libsodium is initialised lazily
 * on first use; if that fails, hashing yields nullopt and every check answers wrong. Plain stored
 * values pay for one dummy verification before their direct comparison.
 */
#include "engine/passwords.h"

#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ravizo::engine {

namespace {

constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19u * 1024u * 1024u;
constexpr std::string_view kHashPrefix = "$argon2";

// A counting gate in front of the memory-hungry calls.
class HashGate {
public:
    HashGate() : free_(passwordHashSlots()) {}

    void enter() {
        std::unique_lock lock(mutex_);
        // The predicate is rechecked after each wake-up, so a spurious or stolen wake-up goes back
        // to waiting instead of taking a slot that is not free.
        freed_.wait(lock, [this] { return free_ > 0; });
        --free_;
    }
    void leave() {
        {
            std::lock_guard lock(mutex_);
            ++free_;
        }
        // Notified after the lock is dropped; one waiter is enough, since exactly one slot came
        // free.
        freed_.notify_one();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    unsigned free_;  // guarded by mutex_
};

HashGate& gate() {
    static HashGate instance;
    return instance;
}

bool sodiumReady() {
    // Function-local static: sodium_init runs once even under concurrent first calls; a negative
    // result marks it unusable for the whole process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::atomic<unsigned long long> hashesRun{0};

class GateTurn {
public:
    GateTurn() {
        gate().enter();
        ++hashesRun;
    }
    ~GateTurn() { gate().leave(); }
    GateTurn(const GateTurn&) = delete;
    GateTurn& operator=(const GateTurn&) = delete;
};

}  // namespace

void burnDummyCheck(std::string_view given) {
    // Hashed once, from random bytes nobody can type, with the parameters real hashes use.
    static const std::optional<std::string> dummy = [] {
        std::optional<std::string> hash;
        if (sodiumReady()) {
            unsigned char secret[32];
            randombytes_buf(secret, sizeof secret);
            // Built inside the static initialiser, so concurrent first callers block until this
            // one gated hash is done.
            hash = hashPassword(std::string_view(reinterpret_cast<char*>(secret), sizeof secret));
        }
        return hash;
    }();
    // When the dummy could not be made, no time is spent, so the call returns at once.
    if (dummy) checkPassword(*dummy, given);
}

unsigned long long passwordHashesRun() { return hashesRun.load(); }

unsigned passwordHashSlots() {
    unsigned cores = std::thread::hardware_concurrency();
    // hardware_concurrency may report 0 when unknown; one slot then keeps the gate from blocking
    // forever.
    return cores > 0 ? cores : 1;
}

std::optional<std::string> hashPassword(std::string_view password) {
    if (!sodiumReady()) return std::nullopt;
    char out[crypto_pwhash_STRBYTES];
    GateTurn turn;
    if (crypto_pwhash_argon2id_str(out, password.data(), password.size(), kOpsLimit, kMemLimit) != 0)
        return std::nullopt;
    return std::string(out);
}

PasswordCheck checkPassword(std::string_view stored, std::string_view given) {
    if (stored.empty()) return PasswordCheck::kWrong;
    if (stored.substr(0, kHashPrefix.size()) != kHashPrefix) {
        // Answers as slowly as a hashed value would.
        burnDummyCheck(given);
        // The length test short-circuits, so sodium_memcmp only ever reads given.size() bytes of
        // two strings of that same length.
        bool same = stored.size() == given.size() &&
                    sodium_memcmp(stored.data(), given.data(), given.size()) == 0;
        return same ? PasswordCheck::kRightButOutdated : PasswordCheck::kWrong;
    }
    if (!sodiumReady()) return PasswordCheck::kWrong;
    const std::string hash(stored);  // libsodium wants a terminated string
    GateTurn turn;
    if (crypto_pwhash_str_verify(hash.c_str(), given.data(), given.size()) != 0)
        return PasswordCheck::kWrong;
    // Nonzero when the stored string was made with other limits than kOpsLimit and kMemLimit, so
    // the caller can rehash it.
    if (crypto_pwhash_argon2id_str_needs_rehash(hash.c_str(), kOpsLimit, kMemLimit) != 0)
        return PasswordCheck::kRightButOutdated;
    return PasswordCheck::kRight;
}

}  // namespace ravizo::engine
