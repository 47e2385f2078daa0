#include "engine/bindings.h"

#include <charconv>
#include <string>

#include "common/fields.h"
#include "engine/accounts.h"

namespace ravizo::engine {

namespace {

// Use is written back at most this often: a settings-file write per command would cost
// an fsync each, and a minute is nothing against an idle time counted in minutes.
constexpr std::int64_t kUseStampStep = 60;

std::optional<std::int64_t> parseSeconds(std::string_view text) {
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

void recordBinding(profile::Document& d, std::string_view user, std::string_view ip,
                   std::int64_t now) {
    for (const auto& [other, address] : d.listSection(kLoginAddressSection)) {
        if (address == ip && !equalsIgnoreCase(other, user)) forgetBinding(d, other);
    }
    d.write(kLoginAddressSection, user, ip);
    d.write(kLoginUseSection, user, std::to_string(now));
}

void forgetBinding(profile::Document& d, std::string_view user) {
    d.deleteKey(kLoginAddressSection, user);
    d.deleteKey(kLoginUseSection, user);
}

bool bindingServes(const Engine& engine, std::string_view user, const net::Address& source,
                   std::int64_t now) {
    const std::string ip = source.ipText();
    if (loginAddress(engine, user) != ip) return false;
    const std::string stamp = profile::get(engine.settingsPath, kLoginUseSection, user);
    const std::int64_t lastUse = parseSeconds(stamp).value_or(engine.startedAt);
    const std::int64_t idle = static_cast<std::int64_t>(engine.bindingIdleMinutes) * 60;
    // A clock set back reads as use just now rather than locking everyone out.
    if (now - lastUse > idle) return false;
    if (now - lastUse >= kUseStampStep || now < lastUse) {
        profile::edit(engine.settingsPath, [&](profile::Document& d) {
            if (d.get(kLoginAddressSection, user) == ip)
                d.write(kLoginUseSection, user, std::to_string(now));
        });
    }
    return true;
}

}  // namespace ravizo::engine
