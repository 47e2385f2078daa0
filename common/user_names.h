// What a user name may be: the engine's rule at the door of every command, and its stricter
// rule for a new account. ravizo-cli checks a registration with the same rules before it
// sends anything. Stateless; any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "common/server_settings.h"

namespace ravizo::user_names {

// Longest user name, in bytes: checked before the name is kept anywhere (the login
// throttle, the settings file).
inline constexpr std::size_t kMaxBytes = 64;

// The settings file's own sections besides [SYSTEM]: login dates, address bindings, their
// use times and login keys. None of them, nor SYSTEM, can be an account (any case).
inline constexpr std::string_view kLoginTimeSection = "USERLOGINTIME";
inline constexpr std::string_view kLoginAddressSection = "USERLOGINIP";
inline constexpr std::string_view kLoginUseSection = "USERLOGINUSE";
inline constexpr std::string_view kLoginKeySection = "USERLOGINKEY";
inline constexpr std::array<std::string_view, 5> kReservedNames = {
    server_settings::kSection, kLoginTimeSection, kLoginAddressSection, kLoginUseSection,
    kLoginKeySection};

// Whether `name` may name an account and its folder: a plain folder name of at most
// kMaxBytes, a section name the settings file keeps exactly, no "]", not reserved.
bool isValidUserName(std::string_view name);

// Why `name` cannot be registered, in plain English; empty when it can. Beyond
// isValidUserName it may not begin with ".": the engine's own folders in the storage root
// (.staging, .quarantine …) do.
std::string newUserNameProblem(std::string_view name);

}  // namespace ravizo::user_names
