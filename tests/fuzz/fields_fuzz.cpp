// Field and list splitting agree with each other on any text.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/fields.h"
#include "common/paths.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parts = ravizo::splitList(text, '|');
    for (std::size_t i = 0; i < parts.size() && i < 64; ++i)
        if (ravizo::field(text, static_cast<int>(i) + 1) != parts[i]) std::abort();
    ravizo::isPlainName(text);
    ravizo::staysInside(text);
    return 0;
}
