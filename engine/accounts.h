// Account commands: "diskinfo", "userreg", "userpass", "userlogin", "usersize", and the
// login-address binding that protocol.cpp checks at the door. Accounts live in the
// settings file: a section per user name holding PASSWORD (an argon2id string, see
// passwords.h) and USESIZE, plus the date and the address of each user's last login in two
// sections of their own, all held by the account store (account_store.h). An account exists
// while its PASSWORD is not empty. A login that offers a key ("userlogin|NAME|PASS|rvzkey1=..."),
// answered "userloginok|rvzkey1", makes a keyed binding (bindings.h); registrations are
// limited per address and overall (registration_limit.h). Each handler takes the whole
// request and returns the reply text; all are safe to run concurrently.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/user_names.h"
#include "engine/engine.h"

namespace ravizo::engine {

struct Request;

// Section of the settings file that maps each user to the address of its last login.
inline constexpr std::string_view kLoginAddressSection = user_names::kLoginAddressSection;
// Section that maps each user to the date (MM-DD-YYYY) of registration or last login.
inline constexpr std::string_view kLoginTimeSection = user_names::kLoginTimeSection;
inline constexpr std::string_view kPasswordKey = "PASSWORD";
inline constexpr std::string_view kUsedSizeKey = "USESIZE";

std::string diskinfoCommand(const Engine& engine, const Request& request);
std::string userregCommand(const Engine& engine, const Request& request);
std::string userpassCommand(const Engine& engine, const Request& request);
std::string userloginCommand(const Engine& engine, const Request& request);
std::string usersizeCommand(const Engine& engine, const Request& request);
// "userlogout|NAME|rvzkey1=<hex>": ends that login key's binding (bindings.h).
std::string userlogoutCommand(const Engine& engine, const Request& request);

// Dotted address of the user's last successful login, or "" when none is recorded.
std::string loginAddress(const Engine& engine, std::string_view user);

// Whether the engine stores `password` for an account (registration, password change).
bool isAcceptablePassword(std::string_view password);

// Replaces the account's password with a hash of `password` in one write, provided the
// stored value still equals `expected` (or, when `expected` is null, the account exists).
// False when it did not, the password is not acceptable, or hashing or writing failed (then
// with the reason in `writeFailure`, if given).
bool replacePassword(const Engine& engine, std::string_view name, std::string_view password,
                     const std::string* expected, std::string* writeFailure = nullptr);

// What "usersize" counts for the user: the bytes of every file below its Disk folder.
std::uint64_t usedBytes(const Engine& engine, std::string_view user);
// Bytes as the used size in megabytes, rounded to two decimals, and as the reply writes it.
float usedMegabytes(std::uint64_t bytes);
std::string formatMegabytes(float megabytes);

}  // namespace ravizo::engine
