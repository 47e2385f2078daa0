// Any bytes as a profile file, 8-bit or UTF-16LE, and a write of any section, key and value
// into it. Parsing, lookups and edits never crash; a saved document reads back to itself;
// and the file writer stores a value so that it reads back (cut at its first line end) while
// every other entry reads as before, whenever section and key are names the file can hold
// (profile::isExactName).
//
// Input: the file's bytes, optionally followed by two zero bytes and "section|key|value"
// for the write (without them the write is SYSTEM / ROOTDIR = x).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/fields.h"
#include "common/profile.h"
#include "common/text.h"
#include "fuzz_support.h"

namespace {

using ravizo::profile::Document;

// The Document interface, exercised on its own.
void editDocument(std::string_view bytes) {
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
}

// A UTF-16LE file holds text: bytes that are not UTF-8 do not survive it.
bool survives(std::string_view text, bool utf16) {
    return !utf16 || ravizo::utf16leToUtf8(ravizo::utf8ToUtf16le(text)) == text;
}

// Whether `value` reads back unchanged: no outer blanks, no surrounding quotes, not beyond
// the length a lookup returns.
bool readsBackAsIs(std::string_view value) {
    if (!value.empty() && (value.front() == ' ' || value.front() == '\t' ||
                           value.back() == ' ' || value.back() == '\t'))
        return false;
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') return false;
    return ravizo::utf8Length(value) <= ravizo::profile::kMaxValueChars;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find(std::string_view("\0\0", 2));
    const std::string_view fileBytes = input.substr(0, cut);
    const std::string_view write = cut == std::string_view::npos ? "SYSTEM|ROOTDIR|x"
                                                                 : input.substr(cut + 2);
    editDocument(fileBytes);

    const std::string_view section = ravizo::field(write, 1), key = ravizo::field(write, 2);
    const std::string_view value = write.substr(std::min(write.size(), section.size() + key.size() + 2));
    const std::string path = ravizo::fuzz::scratchFolder() + "/fuzz.ini";
    ravizo::testing::writeFile(path, std::string(fileBytes));
    const Document before = Document::parse(fileBytes);
    if (!ravizo::profile::write(path, section, key, value)) std::abort();
    const bool utf16 = fileBytes.substr(0, 2) == "\xFF\xFE";
    if (!ravizo::profile::isExactName(section) || !ravizo::profile::isExactName(key) ||
        !survives(section, utf16) || !survives(key, utf16))
        return 0;

    const Document after = Document::parse(ravizo::testing::readFile(path));
    const std::string_view stored = value.substr(0, value.find_first_of("\r\n"));
    if (readsBackAsIs(stored) && survives(stored, utf16) && after.get(section, key) != stored) {
        std::fprintf(stderr, "wrote [%.*s] %.*s, reads back '%s'\n", int(section.size()),
                     section.data(), int(key.size()), key.data(), after.get(section, key).c_str());
        std::abort();
    }
    for (const std::string& s : before.sections()) {
        for (const auto& [k, v] : before.listSection(s)) {
            if (ravizo::equalsIgnoreCase(s, section) && ravizo::equalsIgnoreCase(k, key)) continue;
            if (after.get(s, k) != before.get(s, k)) {
                std::fprintf(stderr, "[%s] %s changed\n", s.c_str(), k.c_str());
                std::abort();
            }
        }
    }
    return 0;
}
