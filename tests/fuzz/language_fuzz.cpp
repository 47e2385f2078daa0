// Any bytes as a language file, read the way the client reads LANGUAGE/*.lng: once as the
// file itself (a packed text, usually damaged), once packed as the text of a well-formed
// file, so the fuzzer reaches the line rules directly. Loading never crashes, a non-empty
// file always loads, and every section and entry the table holds comes from the text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <QString>

#include "client/language/mlanguage.h"
#include "common/codec.h"
#include "fuzz_support.h"

namespace {

using ravizo::client::mLanguage;

void load(std::string_view fileBytes, const QString* text) {
    const std::string path = ravizo::fuzz::scratchFolder() + "/fuzz.lng";
    ravizo::testing::writeFile(path, std::string(fileBytes));
    mLanguage table;
    if (table.inputLanguage(QString::fromStdString(path)) != !fileBytes.empty()) std::abort();
    const QStringList sections = table.getBigNameList();
    if (table.getBigNu() != sections.size() || QStringList(sections).removeDuplicates() != 0)
        std::abort();
    for (const QString& section : sections) {
        const QStringList keys = table.getSmallNameList(section);
        if (table.getSmallNu(section) != keys.size() || QStringList(keys).removeDuplicates() != 0)
            std::abort();
        if (!text) continue;
        if (!text->contains(u'[' + section + u']')) std::abort();
        for (const QString& key : keys)
            if (!text->contains(key + u'=' + table.getLang(section, key))) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    load(bytes, nullptr);
    // The client decodes all but the final zero byte as UTF-8, malformed sequences included.
    const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    load(ravizo::packText(bytes), &text);
    return 0;
}
