#include "common/codec.h"

#include <zlib.h>

#include <cmath>

namespace ravizo {

namespace {

// Deflate never expands a stream by more than about 1032:1 in the other direction,
// so a declared length far beyond that is a lie we refuse before allocating.
constexpr std::uint64_t kMaxInflateRatio = 1032;

void dropLastUtf8Char(std::string& s) {
    if (s.empty()) return;
    std::size_t i = s.size() - 1;
    // Step back over continuation bytes (10xxxxxx) to the lead byte, at most 3 of them.
    int steps = 0;
    while (i > 0 && steps < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
        --i;
        ++steps;
    }
    unsigned char lead = static_cast<unsigned char>(s[i]);
    bool validLead = (steps == 0 && lead < 0x80) || (steps == 1 && (lead & 0xE0) == 0xC0) ||
                     (steps == 2 && (lead & 0xF0) == 0xE0) || (steps == 3 && (lead & 0xF8) == 0xF0);
    if (validLead)
        s.resize(i);
    else
        s.pop_back();  // a stray byte counts as one character
}

}  // namespace

std::size_t packedBufferSize(std::size_t length) {
    return static_cast<std::size_t>(std::llround(static_cast<double>(length) * 1.01 + 12.0));
}

void appendLe32(std::string& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t readLe32(const void* bytes) {
    const auto* b = static_cast<const unsigned char*>(bytes);
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::string packBytes(std::string_view bytes) {
    std::string out;
    appendLe32(out, static_cast<std::uint32_t>(bytes.size()));
    appendLe32(out, 0);
    // The agreed buffer size is a hair short of zlib's worst case for tiny inputs; fall back
    // to compressBound rather than fail.
    uLongf capacity = static_cast<uLongf>(packedBufferSize(bytes.size()));
    for (int attempt = 0; attempt < 2; ++attempt) {
        out.resize(8 + capacity);
        uLongf produced = capacity;
        int rc = compress(reinterpret_cast<Bytef*>(out.data() + 8), &produced,
                          reinterpret_cast<const Bytef*>(bytes.data()),
                          static_cast<uLong>(bytes.size()));
        if (rc == Z_OK) {
            out.resize(8 + produced);
            return out;
        }
        capacity = compressBound(static_cast<uLong>(bytes.size()));
    }
    out.resize(8);  // unreachable with compressBound; an empty stream will not decode
    return out;
}

std::optional<std::string> unpackBytes(std::string_view packed, std::uint32_t maxLength) {
    if (packed.size() < 8) return std::nullopt;
    const std::uint32_t declared = readLe32(packed.data());
    const std::size_t streamSize = packed.size() - 8;
    if (declared > maxLength) return std::nullopt;
    if (static_cast<std::uint64_t>(declared) > streamSize * kMaxInflateRatio + 64)
        return std::nullopt;
    std::string out(packedBufferSize(declared), '\0');
    uLongf produced = static_cast<uLongf>(out.size());
    int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &produced,
                        reinterpret_cast<const Bytef*>(packed.data() + 8),
                        static_cast<uLong>(streamSize));
    if (rc != Z_OK) return std::nullopt;
    out.resize(produced);
    return out;
}

std::string packText(std::string_view utf8) {
    std::string bytes(utf8);
    bytes.push_back('\0');
    return packBytes(bytes);
}

std::optional<std::string> unpackText(std::string_view packed, std::uint32_t maxLength) {
    auto bytes = unpackBytes(packed, maxLength);
    if (!bytes) return std::nullopt;
    dropLastUtf8Char(*bytes);
    return bytes;
}

}  // namespace ravizo
