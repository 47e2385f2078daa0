// Login-address bindings and their end. A successful "userlogin" binds the account to the
// request's address (section USERLOGINIP) and takes that address from every other account:
// one account per address at a time, so the next guest at a PC never inherits the last
// one's files. A binding also ends when it has not been used for the idle time
// (BINDINGIDLE minutes): the client says nothing when its user walks away, so time is what
// ends that session. The time of last use lives in section USERLOGINUSE (Unix seconds),
// refreshed at most once a minute, so it survives restarts at that precision. Bindings
// from files older than that section count as used when the engine started.
//
// Stateless beyond the settings file; safe from any worker.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/net.h"
#include "common/profile.h"
#include "engine/engine.h"

namespace ravizo::engine {

inline constexpr std::string_view kLoginUseSection = "USERLOGINUSE";

// Records a successful login of `user` (upper case) from `ip` at `now` in `d`.
void recordBinding(profile::Document& d, std::string_view user, std::string_view ip,
                   std::int64_t now);

// Whether a data command of `user` from `source` is served at `now`: the address is that
// of the user's last login and the binding has not gone idle. A served request counts as
// use.
bool bindingServes(const Engine& engine, std::string_view user, const net::Address& source,
                   std::int64_t now = Engine::unixSeconds());

// Drops `user`'s binding from `d` (account removal).
void forgetBinding(profile::Document& d, std::string_view user);

}  // namespace ravizo::engine
