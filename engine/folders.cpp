#include "engine/folders.h"

#include <optional>

#include "common/paths.h"
#include "common/storage.h"
#include "engine/protocol.h"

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

std::string listing(const Engine& engine, const Request& request, std::string_view path) {
    const std::string_view user = request.field(2);
    std::string reply = "dirlist|*";
    std::optional<std::string> relative = diskRelative(engine, request, path, LastPart::kFollowed);
    if (!relative) return reply;
    const std::vector<FolderEntry> entries = listFolder(engine.diskFolder(user) + *relative);
    for (bool folders : {true, false}) {
        for (const FolderEntry& entry : entries) {
            if (entry.isFolder != folders || !listable(entry.name)) continue;
            reply += entry.name;
            reply += folders ? "|1*" : "|0*";
        }
    }
    return reply;
}

// Every part must be a name a folder can carry; this also keeps "*" and "|" out of listings.
bool creatable(std::string_view relative) {
    for (std::string_view part : splitAt(relative, '\\'))
        if (!isPlainName(part)) return false;
    return true;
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
        if (creatable(*relative))
            createFolders(engine.diskFolder(user) + *relative);
        else
            reportRefusedPath(request, path);
    }
    return listing(engine, request, parent);
}

std::string delitCommand(const Engine& engine, const Request& request) {
    const std::string_view user = request.field(2);
    for (std::string_view element : splitList(request.field(3), '*')) {
        std::optional<std::string> relative =
            diskRelative(engine, request, element, LastPart::kActedOn);
        // An element that names the Disk folder itself is no item in it.
        if (relative && !relative->empty()) deleteTree(engine.diskFolder(user) + *relative);
    }
    return "delitok";
}

}  // namespace ravizo::engine
