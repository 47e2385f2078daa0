// Login-address bindings and their end. A successful "userlogin" binds the account to the
// request's address (section USERLOGINIP) and takes that address from every other account:
// one account per address at a time, so the next guest at a PC never inherits the last
// one's files. A binding also ends when it has not been used for the idle time
// (BINDINGIDLE minutes, 2..240): the client says nothing when its user walks away, so time is
// what ends that session. The time of last use lives in section USERLOGINUSE (Unix seconds),
// refreshed at most once a minute, so it survives restarts at that precision. Bindings
// from files older than that section count as used when the engine started.
//
// Login keys: our client offers a fresh random key with each login ("rvzkey1=" + 32 hex
// digits) and carries it on every later data command. A binding made with a key serves only
// requests that carry one of its keys (up to four: a guest's disk client and the command-line
// tool on one PC; the oldest goes when a fifth comes), so the next guest at the PC who knows
// the name but not the key is served nothing. Only a hash of each key is kept (section
// USERLOGINKEY). "userlogout" ends one key, and the binding with its last key. A login
// without a key (an older client) makes a keyless binding served by address alone.
//
// State lives in the account store; safe from any worker.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/net.h"
#include "common/profile.h"
#include "common/user_names.h"
#include "engine/engine.h"

namespace ravizo::engine {

inline constexpr std::string_view kLoginUseSection = user_names::kLoginUseSection;
inline constexpr std::string_view kLoginKeySection = user_names::kLoginKeySection;
inline constexpr std::string_view kLoginKeyPrefix = "rvzkey1=";
inline constexpr std::size_t kMaxKeysPerBinding = 4;

// Whether `field` is a login key exactly as our client sends it: "rvzkey1=" + 32 lower-case
// hex digits.
bool isLoginKey(std::string_view field);
// What is stored for a key: its BLAKE2b hash in hex.
std::string loginKeyHash(std::string_view key);
std::string joinKeyHashes(const std::vector<std::string>& hashes);

// Records a successful login of `user` (upper case) from `ip` at `now` in `d`, with the hash
// of its key ("" for a login without one).
void recordBinding(profile::Document& d, std::string_view user, std::string_view ip,
                   std::string_view keyHash, std::int64_t now);

enum class BindingCheck {
    kServed,
    kElsewhere,  // no binding, or one to another address
    kIdle,       // unused for the idle time
    kNoKey,      // a keyed binding, and the request carries no key
    kOtherKey,   // a keyed binding, and the request carries a key it does not hold
};

// Whether a data command of `user` from `source` carrying `key` ("" when none) is served at
// `now`. A served request counts as use.
BindingCheck checkBinding(const Engine& engine, std::string_view user,
                          const net::Address& source, std::string_view key,
                          std::int64_t now = Engine::unixSeconds());

// Drops `user`'s binding and its keys from `d` (account removal, log-out).
void forgetBinding(profile::Document& d, std::string_view user);

}  // namespace ravizo::engine
