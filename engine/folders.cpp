#include "engine/folders.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <optional>
#include <tuple>

#include "common/paths.h"
#include "common/security_log.h"
#include "common/storage.h"
#include "common/text.h"
#include "engine/entry_budget.h"
#include "engine/protocol.h"
#include "engine/quota.h"

namespace ravizo::engine {

namespace {

enum class LastPart { kFollowed, kActedOn };

// A path from the network made relative to the user's Disk folder ("" for the folder
// itself), or nullopt when it would leave it: ".." parts, drive letters, or a link along the
// way. The last part may be a link when the command acts on the entry rather than going
// through it (deletion).
std::optional<std::string> diskRelative(const Engine& engine, const Request& request,
                                        std::string_view path, LastPart last) {
    std::optional<std::string> relative = normalizedInside(path);
    if (relative && linkAlong(engine.diskFolder(request.field(2)), *relative,
                              last == LastPart::kFollowed))
        relative.reset();
    if (!relative) reportRefusedPath(request, path);
    return relative;
}

// Names that would break the "*" and "|" framing of a listing are left out.
bool listable(std::string_view name) {
    return !name.empty() && name.find_first_of("*|") == std::string_view::npos;
}

// Unicode's simple upper case of one UTF-16 unit; only ASCII where the system has no
// C.UTF-8 locale.
char16_t upperUnit(char16_t unit) {
    static const locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
    if (unit >= 0xD800 && unit <= 0xDFFF) return unit;  // surrogates stay as they are
    if (unicode) {
        const wint_t upper = towupper_l(unit, unicode);
        return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
    }
    return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - (u'a' - u'A')) : unit;
}

// Names go in the order Windows' file system lists them: each UTF-16 unit upper-cased on
// its own, then compared unit by unit. Names equal that way (here case makes them two
// entries) go in byte order, so a listing comes the same every time.
std::u16string orderKey(std::string_view name) {
    const std::string bytes = utf8ToUtf16le(name);
    std::u16string key(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < key.size(); ++i) {
        const unsigned low = static_cast<unsigned char>(bytes[2 * i]);
        const unsigned high = static_cast<unsigned char>(bytes[2 * i + 1]);
        key[i] = upperUnit(static_cast<char16_t>(low | high << 8));
    }
    return key;
}

std::string listing(const Engine& engine, const Request& request, std::string_view path) {
    const std::string_view user = request.field(2);
    std::string reply = "dirlist|*";
    std::optional<std::string> relative = diskRelative(engine, request, path, LastPart::kFollowed);
    if (!relative) return reply;
    struct Listed {
        std::u16string key;
        std::string name;
        bool isFolder;
    };
    std::vector<Listed> entries;
    for (FolderEntry& entry : listFolder(engine.diskFolder(user) + *relative)) {
        if (!listable(entry.name)) continue;
        std::u16string key = orderKey(entry.name);
        entries.push_back({std::move(key), std::move(entry.name), entry.isFolder});
    }
    // Folders first, then files.
    std::sort(entries.begin(), entries.end(), [](const Listed& a, const Listed& b) {
        return std::tie(b.isFolder, a.key, a.name) < std::tie(a.isFolder, b.key, b.name);
    });
    for (const Listed& entry : entries) {
        reply += entry.name;
        reply += entry.isFolder ? "|1*" : "|0*";
    }
    return reply;
}

// Every part must be a name a folder can carry; this also keeps "*" and "|" out of listings.
bool creatable(std::string_view relative) {
    for (std::string_view part : splitAt(relative, '\\'))
        if (!isPlainName(part)) return false;
    return true;
}

// The listing that follows shows the guest whether it is there; the operator hears why not.
void makeFolder(const Request& request, const std::string& folder, std::string_view asked) {
    std::string why;
    if (createFolders(folder, &why)) return;
    LogEngineEvent(EngineEvent::kNotStored, request.source.ipText(),
                   "createfolder for " + std::string(request.field(2)) + " from " +
                       request.source.ipText() + ": \"" + std::string(asked.substr(0, 300)) +
                       "\": the folder cannot be made: " + why);
}

}  // namespace

std::string dirlistCommand(const Engine& engine, const Request& request) {
    return listing(engine, request, request.field(3));
}

std::string createfolderCommand(const Engine& engine, const Request& request) {
    const std::string_view user = request.field(2), parent = request.field(3);
    // The name is appended to the parent as it comes, so "\a\" + "b\c" makes both levels.
    const std::string path = std::string(parent) + std::string(request.field(4));
    std::optional<std::string> relative = diskRelative(engine, request, path, LastPart::kFollowed);
    if (relative && !relative->empty()) {
        if (!creatable(*relative))
            reportRefusedPath(request, path);
        else if (!tooDeep(*relative, false) && EntryBudget(engine, user).take(*relative))
            makeFolder(request, engine.diskFolder(user) + *relative, path);
    }
    return listing(engine, request, parent);
}

std::string delitCommand(const Engine& engine, const Request& request) {
    const std::string_view user = request.field(2);
    if (tooManyElements(request.field(3))) return {};
    for (std::string_view element : splitList(request.field(3), '*')) {
        std::optional<std::string> relative =
            diskRelative(engine, request, element, LastPart::kActedOn);
        // An element that names the Disk folder itself is no item in it.
        if (relative && !relative->empty())
            quotaLedgers().deleteCounted(engine, user, engine.diskFolder(user) + *relative);
    }
    return "delitok";
}

}  // namespace ravizo::engine
