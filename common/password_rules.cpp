/*
 * Checks a guest password byte by byte for ASCII letters and digits, then checks that the byte
 * count lies between kMinLength and kMaxLength.
 */
#include "common/password_rules.h"

namespace ravizo::password_rules {

bool allowedLength(std::size_t characters) {
    return characters >= kMinLength && characters <= kMaxLength;
}

bool typable(char32_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string passwordProblem(std::string_view password) {
    for (const char c : password) {
        // A character problem is reported before a length problem. Every byte of a multi-byte
        // UTF-8 character is at least 0x80 and fails here.
        if (!typable(static_cast<unsigned char>(c)))
            return "a password holds only the letters A-Z and a-z and the digits 0-9, the "
                   "keys the login window accepts";
    }
    // Every accepted character is one byte, so the byte count is the character count.
    if (!allowedLength(password.size()))
        return "a password has " + std::to_string(kMinLength) + " to " +
               std::to_string(kMaxLength) + " characters";
    return {};
}

}  // namespace ravizo::password_rules
