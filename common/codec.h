// Packed bytes: the byte image shared by command datagrams, transfer file lists and
// language files.
//
//   offset 0  4 bytes  declared length L of the unpacked bytes, little-endian
//   offset 4  4 bytes  no meaning (written as zero, ignored when read)
//   offset 8  rest     zlib `compress` stream of the L unpacked bytes
//
// The unpacked bytes of a text are its UTF-8 bytes followed by one NUL. All functions
// are stateless and safe to call from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravizo {

// Largest declared length a receiver accepts before allocating anything.
inline constexpr std::uint32_t kMaxUnpackedLength = 16u * 1024u * 1024u;

// Output buffer size both sides reserve for L bytes: L + 0.01*L + 12, rounded.
std::size_t packedBufferSize(std::size_t length);

// Compresses `bytes` as they are (no NUL is added) behind the 8-byte header.
std::string packBytes(std::string_view bytes);

// Inverse of packBytes. Returns nullopt when `packed` is shorter than 8 bytes, when the
// declared length is above `maxLength` or above what the stream could inflate to, or
// when the stream does not inflate completely into the reserved buffer.
std::optional<std::string> unpackBytes(std::string_view packed,
                                       std::uint32_t maxLength = kMaxUnpackedLength);

// A text on the wire: its bytes plus the terminating NUL, packed.
std::string packText(std::string_view utf8);

// Unpacks and drops the last UTF-8 character (the NUL a well-formed sender appended;
// a sender that left it out loses its last real character, as peers expect).
std::optional<std::string> unpackText(std::string_view packed,
                                      std::uint32_t maxLength = kMaxUnpackedLength);

// Little-endian 32-bit helpers used by every frame format of the system.
void appendLe32(std::string& out, std::uint32_t value);
std::uint32_t readLe32(const void* bytes);

}  // namespace ravizo
