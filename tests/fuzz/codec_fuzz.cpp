// Any bytes as a datagram image: decoding never crashes, never allocates beyond the caps,
// and whatever decodes re-encodes to the same payload.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto payload = ravizo::unpackBytes(bytes);
    if (payload) {
        auto again = ravizo::unpackBytes(ravizo::packBytes(*payload));
        if (!again || *again != *payload) std::abort();
    }
    ravizo::unpackText(bytes);
    return 0;
}
