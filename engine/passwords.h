// Stored passwords: libsodium argon2id strings (about 19 MiB and 2 passes each). Values that
// are not such strings are plain passwords from older servers; they still verify, and the
// caller replaces them with a hash at that login.
//
// Hashing and verifying hold a lot of memory for tens of milliseconds, so at most as many run
// at once as the machine has cores; further callers wait their turn. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravizo::engine {

enum class PasswordCheck {
    kWrong,
    kRight,
    kRightButOutdated,  // right, but stored in the clear or with weaker parameters
};

// The argon2id string for `password`, or nullopt when hashing failed (out of memory).
std::optional<std::string> hashPassword(std::string_view password);

// Compares `given` with a stored value. An empty stored value never matches. A plain stored
// value costs a full verification too, so timing does not tell which accounts still have one.
PasswordCheck checkPassword(std::string_view stored, std::string_view given);

// Verifies `given` against a fixed hash of a random password, for the time it takes; the
// answer is always "wrong".
void burnDummyCheck(std::string_view given);

// How many hashes may run at once.
unsigned passwordHashSlots();

// How many argon2id hashes and verifications have run in this process.
unsigned long long passwordHashesRun();

}  // namespace ravizo::engine
