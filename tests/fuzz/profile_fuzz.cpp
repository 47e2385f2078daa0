// Any bytes as a profile file: parsing, lookups and edits never crash, and a saved file
// reads back to the same document.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    using ravizo::profile::Document;
    Document doc = Document::parse(bytes);
    for (const std::string& section : doc.sections()) {
        for (const auto& [key, value] : doc.listSection(section)) doc.get(section, key);
    }
    doc.write("SYSTEM", "ROOTDIR", "x");
    doc.deleteKey("USERLOGINTIME", "ALICE");
    doc.deleteSection("ALICE");
    const std::string saved = doc.serialize();
    if (Document::parse(saved).serialize() != saved) std::abort();
    if (doc.get("SYSTEM", "ROOTDIR") != "x") std::abort();
    return 0;
}
