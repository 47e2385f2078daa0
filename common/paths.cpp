#include "common/paths.h"

namespace ravizo {

static bool hasControlChar(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

bool isPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (hasControlChar(name)) return false;
    return name.find_first_of("\\/:*?\"<>|") == std::string_view::npos;
}

// Calls `visit` with every part between "\" or "/" separators, empty parts included.
template <typename Visit>
static void forEachPart(std::string_view path, Visit visit) {
    for (std::size_t start = 0;;) {
        std::size_t end = path.find_first_of("\\/", start);
        visit(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

bool staysInside(std::string_view path) {
    if (hasControlChar(path) || path.find(':') != std::string_view::npos) return false;
    bool up = false;
    forEachPart(path, [&](std::string_view part) { up = up || part == ".."; });
    return !up;
}

std::optional<std::string> normalizedInside(std::string_view path) {
    if (!staysInside(path)) return std::nullopt;
    std::string out;
    forEachPart(path, [&](std::string_view part) {
        if (part.empty() || part == ".") return;
        if (!out.empty()) out += '\\';
        out += part;
    });
    return out;
}

std::string withTrailingSeparator(std::string_view path) {
    std::string out(path);
    if (out.empty() || (out.back() != '\\' && out.back() != '/')) out += '\\';
    return out;
}

}  // namespace ravizo
