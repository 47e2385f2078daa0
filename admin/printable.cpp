/*
 * Turns name bytes into printable forms: escaped terminal text, a CSV field, UTF-8 with
 * replacements, or hex. Each UTF-8 walk goes through decodeAt, which returns 0 for a byte that
 * starts no valid character. The walk then moves on a single byte, so decoding picks up again at
 * the next one.
 */
#include "admin/printable.h"

#include <cstdint>
#include <cstdio>

#include "common/text.h"

namespace ravizo::admin {

namespace {

// The length of the valid UTF-8 character at `at` and its code point, or 0.
std::size_t decodeAt(std::string_view s, std::size_t at, char32_t* code) {
    // decodeUtf8 reports its code point as uint32_t, so it is read into a local and handed back as
    // char32_t.
    std::uint32_t cp = 0;
    const std::size_t length = decodeUtf8(s.substr(at), cp);
    *code = cp;
    return length;
}

bool actsOnTerminal(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || (c >= 0x200B && c <= 0x200F) ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
}

}  // namespace

std::string terminalText(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    char escape[16];
    for (std::size_t at = 0; at < bytes.size();) {
        char32_t code = 0;
        const std::size_t length = decodeAt(bytes, at, &code);
        if (length == 0) {
            // A lone byte 0xFF comes out as the four characters \xFF.
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(bytes[at]));
            out += escape;
            ++at;
            continue;
        }
        if (actsOnTerminal(code)) {
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
            out += escape;
        } else {
            out.append(bytes.substr(at, length));
        }
        at += length;
    }
    return out;
}

std::string csvField(std::string_view bytes) {
    // Example: a"b,c becomes "a""b,c", with its quote doubled; text holding none of the four
    // characters comes back unchanged.
    if (bytes.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(bytes);
    std::string out = "\"";
    for (char c : bytes) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

bool isUtf8(std::string_view bytes) {
    char32_t code = 0;
    // Empty input counts as valid; the loop stops at the first byte that decodeAt rejects.
    for (std::size_t at = 0, length = 0; at < bytes.size(); at += length)
        if ((length = decodeAt(bytes, at, &code)) == 0) return false;
    return true;
}

std::string utf8Replaced(std::string_view bytes) {
    std::string out;
    char32_t code = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t length = decodeAt(bytes, at, &code);
        // Example: 0xC3 followed by A is an incomplete sequence, so it gives U+FFFD (the three
        // bytes EF BF BD) and then A.
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            ++at;
        } else {
            out.append(bytes.substr(at, length));
            at += length;
        }
    }
    return out;
}

std::string hexBytes(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        // High nibble first: the byte 0xAB gives "ab".
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

}  // namespace ravizo::admin
