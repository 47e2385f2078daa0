// What a guest's password may be: what the login window lets a guest type (ASCII letters
// and digits; its key filter drops every other key) in the length its registration and
// password dialogs accept. The client's boxes and ravizo-admin passwd follow these rules,
// so the operator cannot set a password no guest could enter.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ravizo::password_rules {

inline constexpr std::size_t kMinLength = 4;
inline constexpr std::size_t kMaxLength = 20;

// Whether `characters` (counted as the login window counts them) is an allowed length.
bool allowedLength(std::size_t characters);

// Whether a typed character passes the login window's key filter: a digit or ASCII letter.
bool typable(char32_t c);

// Why the UTF-8 `password` is not acceptable, in plain English; empty when it is.
std::string passwordProblem(std::string_view password);

}  // namespace ravizo::password_rules
