// UTF-8 <-> UTF-16LE conversion for profile files that start with FF FE. Invalid input
// becomes U+FFFD; nothing throws. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ravizo {

// UTF-16LE bytes (without BOM) to UTF-8. An odd trailing byte is ignored.
std::string utf16leToUtf8(std::string_view bytes);

// UTF-8 to UTF-16LE bytes (without BOM).
std::string utf8ToUtf16le(std::string_view utf8);

// Number of characters (code points) in a UTF-8 string; stray bytes count one each.
std::size_t utf8Length(std::string_view utf8);

// The first `count` characters of a UTF-8 string.
std::string_view utf8Prefix(std::string_view utf8, std::size_t count);

// Length of the well-formed UTF-8 character at the start of `s` and its code point, or 0
// (overlong forms, surrogates, beyond U+10FFFF, cut sequences and an empty `s` are not).
std::size_t decodeUtf8(std::string_view s, std::uint32_t& cp);

}  // namespace ravizo
