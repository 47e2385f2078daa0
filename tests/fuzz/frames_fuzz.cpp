// Any bytes as a transfer connection, arriving in pieces of any size: the frame reader hands
// out exactly the frames a plain walk over the bytes finds, stops at the first length above
// its cap, and ends at the end of the stream instead of waiting.
//
// Input: byte 0 picks the caps (below 0x80 those of an upload, a list frame and then data
// frames; otherwise its low 7 bits for every frame), byte 1 how the bytes are cut into
// pieces, the rest is the stream.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/codec.h"
#include "common/frames.h"
#include "fuzz_support.h"

namespace {

using ravizo::frames::FrameReader;

std::size_t capOf(std::uint8_t selector, int index) {
    if (selector >= 0x80) return selector & 0x7F;
    return index == 0 ? ravizo::frames::kMaxListPayload : ravizo::frames::kMaxDataPayload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t selector = data[0];
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
    ravizo::fuzz::StreamPeer peer(bytes, data[1]);
    if (!peer.valid()) return 0;
    FrameReader reader(peer.stream());
    std::string_view rest = bytes;
    for (int index = 0;; ++index) {
        const std::size_t cap = capOf(selector, index);
        const FrameReader::Status status = reader.read(cap);
        if (rest.size() < 4) {
            if (status != FrameReader::Status::broken) std::abort();
            break;
        }
        const std::uint32_t length = ravizo::readLe32(rest.data());
        if (length > cap) {
            if (status != FrameReader::Status::tooLong) std::abort();
            break;
        }
        if (rest.size() - 4 < length) {
            if (status != FrameReader::Status::broken) std::abort();
            break;
        }
        if (status != FrameReader::Status::frame || reader.payload() != rest.substr(4, length))
            std::abort();
        rest.remove_prefix(4 + length);
    }
    return 0;
}
