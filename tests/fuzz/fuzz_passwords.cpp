// A stand-in for engine/passwords.cpp in the engine's fuzz targets, linked in its place. The
// real argon2id hash takes about 20 ms and 19 MiB per call, which would hold the fuzzer to
// a few dozen inputs per second; what the fuzzer is after is the handlers around the hash,
// and libsodium's own parsing of the stored strings is not this project's code. The stand-in
// keeps the three outcomes: a current hash, an old plain value that is upgraded at login,
// and a wrong password.
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/passwords.h"
#include "engine_fixture.h"

namespace ravizo::fuzz {

std::string standInHash(std::string_view password) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "$argon2id$standin$";
    for (unsigned char c : password) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace ravizo::fuzz

namespace ravizo::engine {

std::optional<std::string> hashPassword(std::string_view password) {
    return fuzz::standInHash(password);
}

PasswordCheck checkPassword(std::string_view stored, std::string_view given) {
    if (stored.empty()) return PasswordCheck::kWrong;
    if (!stored.starts_with("$argon2"))
        return stored == given ? PasswordCheck::kRightButOutdated : PasswordCheck::kWrong;
    return stored == fuzz::standInHash(given) ? PasswordCheck::kRight : PasswordCheck::kWrong;
}

void burnDummyCheck(std::string_view given) { checkPassword(fuzz::standInHash(""), given); }

unsigned passwordHashSlots() { return 1; }

}  // namespace ravizo::engine
