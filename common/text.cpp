/*
 * Converts between UTF-8 and UTF-16LE byte strings, and counts or cuts UTF-8 by code point.
 * appendUtf8 and appendUnit write one code point or one 16-bit unit. The lenient nextCodePoint
 * decoder drives utf8ToUtf16le, utf8Length and utf8Prefix; each of them advances a shared index by
 * the bytes consumed, so a stray byte always moves the index by one. decodeUtf8 is a separate,
 * strict check: it rejects overlong forms, surrogates and values past U+10FFFF with 0 instead of
 * substituting U+FFFD.
 */
#include "common/text.h"

#include <cstdint>

namespace ravizo {

namespace {

// Picks the 1 to 4 byte form by range; for example U+00E9 is below 0x800, so it becomes 0xC0|0x03
// = C3, then 0x80|0x29 = A9.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Low byte first (little-endian), so 0x00E9 becomes E9 00. Callers pass values below 0x10000,
// because unit >> 8 is not masked.
void appendUnit(std::string& out, std::uint32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

// Decodes one code point at s[i]; advances i. Returns U+FFFD for malformed input.
std::uint32_t nextCodePoint(std::string_view s, std::size_t& i) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char lead = b(i);
    // The high bits of the lead byte give the number of continuation bytes; a bare 10xxxxxx byte,
    // or any byte from F8 up, gets -1.
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2
                                : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra == 0) return b(i++);
    if (extra < 0) {
        ++i;
        return 0xFFFD;
    }
    // 0x3F >> extra keeps the lead's payload bits: 0x1F for two-byte forms, 0x0F for three-byte
    // forms and 0x07 for four-byte forms.
    std::uint32_t cp = lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        // On a short or broken sequence only the lead byte is consumed, so decoding resumes at the
        // next byte and each stray byte yields one U+FFFD.
        if (i + k >= s.size() || (b(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    i += extra + 1;
    return cp;
}

}  // namespace

std::string utf16leToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    // The integer division leaves out an odd trailing byte.
    std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * k])) |
               (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2 * k + 1])) << 8);
    };
    for (std::size_t k = 0; k < units; ++k) {
        std::uint32_t u = unit(k);
        // A high surrogate pairs only with a low surrogate that directly follows it; for example
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
            std::uint32_t lo = unit(k + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                ++k;
                continue;
            }
        }
        // A lone half of a pair, including a high surrogate in the last unit, becomes U+FFFD.
        appendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? 0xFFFD : u);
    }
    return out;
}

std::string utf8ToUtf16le(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size() * 2);
    for (std::size_t i = 0; i < utf8.size();) {
        std::uint32_t cp = nextCodePoint(utf8, i);
        // Code points above U+FFFF are split into a pair: 0x1F600 - 0x10000 = 0xF600, which gives
        // D800 + 0x3D = D83D and DC00 + 0x200 = DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            appendUnit(out, 0xD800 + (cp >> 10));
            appendUnit(out, 0xDC00 + (cp & 0x3FF));
        } else {
            appendUnit(out, cp);
        }
    }
    return out;
}

std::size_t utf8Length(std::string_view utf8) {
    std::size_t n = 0;
    // n grows by one per decoder call, so a stray byte counts as one character.
    for (std::size_t i = 0; i < utf8.size(); ++n) nextCodePoint(utf8, i);
    return n;
}

std::string_view utf8Prefix(std::string_view utf8, std::size_t count) {
    std::size_t i = 0;
    // The returned view shares the storage of utf8 and ends where the count-th decoded character
    // ends, or at the end of the string if it is shorter.
    for (std::size_t n = 0; n < count && i < utf8.size(); ++n) nextCodePoint(utf8, i);
    return utf8.substr(0, i);
}

std::size_t decodeUtf8(std::string_view s, std::uint32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (s.empty()) return 0;
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t length;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        // The narrowed second-byte ranges exclude overlong forms (E0 needs A0 or more, F0 needs 90
        // or more), surrogates (ED allows up to 9F) and values past U+10FFFF (F4 allows up to 8F).
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // The length check comes first, so byte(1) is never read past the end. The loop then checks
    // every continuation byte, including the second one again.
    if (s.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(i) & 0x3F);
    }
    return length;
}

}  // namespace ravizo
