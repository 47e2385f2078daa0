// Account names as the tool prints them. A name is bytes from the settings file: usually
// UTF-8, but an older server or a hand edit can leave any byte but the few a name refuses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravizo::admin {

// `bytes` for a terminal: a byte that is not part of valid UTF-8 is written "\xHH", a
// character a terminal would act on or hide (C0 and C1 controls, DEL, the bidirectional and
// zero-width format characters, line and paragraph separators) "\uXXXX". Names carry no "\",
// so the escapes read back to the bytes.
std::string terminalText(std::string_view bytes);

// One CSV field (RFC 4180): in double quotes, with quotes doubled, when it holds a comma, a
// double quote, CR or LF; as it is otherwise.
std::string csvField(std::string_view bytes);

// Whether `bytes` is valid UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool isUtf8(std::string_view bytes);

// `bytes` as valid UTF-8, each byte that is not part of a valid character made U+FFFD.
std::string utf8Replaced(std::string_view bytes);

// Lower-case hex digits of `bytes`, two per byte.
std::string hexBytes(std::string_view bytes);

}  // namespace ravizo::admin
