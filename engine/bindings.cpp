#include "engine/bindings.h"

#include <sodium.h>

#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/fields.h"
#include "engine/account_store.h"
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

bool isLoginKey(std::string_view field) {
    if (field.size() != kLoginKeyPrefix.size() + 32 || !field.starts_with(kLoginKeyPrefix))
        return false;
    for (char c : field.substr(kLoginKeyPrefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

std::string loginKeyHash(std::string_view key) {
    unsigned char hash[crypto_generichash_BYTES];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(key.data()),
                       key.size(), nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

std::string joinKeyHashes(const std::vector<std::string>& hashes) {
    std::string out;
    for (const std::string& h : hashes) {
        if (!out.empty()) out += ',';
        out += h;
    }
    return out;
}

void recordBinding(profile::Document& d, std::string_view user, std::string_view ip,
                   std::string_view keyHash, std::int64_t now) {
    for (const auto& [other, address] :
         d.listSection(kLoginAddressSection, std::numeric_limits<std::size_t>::max())) {
        if (address == ip && !equalsIgnoreCase(other, user)) forgetBinding(d, other);
    }
    // Keys of an earlier login live on only at the same address.
    std::vector<std::string> hashes;
    if (d.get(kLoginAddressSection, user) == ip) {
        const std::string held = d.get(kLoginKeySection, user);
        for (std::string_view h : splitAt(held, ','))
            if (!h.empty()) hashes.emplace_back(h);
    }
    d.write(kLoginAddressSection, user, ip);
    d.write(kLoginUseSection, user, std::to_string(now));
    if (keyHash.empty()) {
        d.deleteKey(kLoginKeySection, user);  // an older client: today's rules
        return;
    }
    // A login datagram that came twice holds one place, not two: the second copy would push
    // out the oldest key, perhaps the disk browser's.
    std::erase(hashes, keyHash);
    hashes.emplace_back(keyHash);
    if (hashes.size() > kMaxKeysPerBinding)
        hashes.erase(hashes.begin(),
                     hashes.end() - static_cast<std::ptrdiff_t>(kMaxKeysPerBinding));
    d.write(kLoginKeySection, user, joinKeyHashes(hashes));
}

void forgetBinding(profile::Document& d, std::string_view user) {
    d.deleteKey(kLoginAddressSection, user);
    d.deleteKey(kLoginUseSection, user);
    d.deleteKey(kLoginKeySection, user);
}

BindingCheck checkBinding(const Engine& engine, std::string_view user,
                          const net::Address& source, std::string_view key, std::int64_t now) {
    const std::string ip = source.ipText();
    const AccountStore::Binding binding = engine.accounts().binding(user);
    if (binding.address != ip) return BindingCheck::kElsewhere;
    const std::int64_t lastUse = parseSeconds(binding.lastUse).value_or(engine.startedAt);
    const std::int64_t idle = static_cast<std::int64_t>(engine.bindingIdleMinutes) * 60;
    // A clock set back reads as use just now rather than locking everyone out.
    if (now - lastUse > idle) return BindingCheck::kIdle;
    if (!binding.keyHashes.empty()) {
        if (key.empty()) return BindingCheck::kNoKey;
        const std::string hash = loginKeyHash(key);
        bool held = false;
        for (const std::string& h : binding.keyHashes) held = held || h == hash;
        if (!held) return BindingCheck::kOtherKey;
    }
    if (now - lastUse >= kUseStampStep || now < lastUse)
        engine.accounts().recordUse(user, ip, now);
    return BindingCheck::kServed;
}

}  // namespace ravizo::engine
