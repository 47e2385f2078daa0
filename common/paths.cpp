/*
 * Checks names and relative paths from the network part by part, splitting on both "\" and "/".
 * staysInside refuses a path if any part is "..", a drive form or longer than kMaxNameBytes, or if
 * the path holds a control character. normalizedInside then drops empty and "." parts and joins
 * the rest with "\".
 */
#include "common/paths.h"

namespace ravizo {

// Bytes below 0x20 and DEL count; bytes from 0x80 up, as in UTF-8 names, do not.
static bool hasControlChar(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

bool isDriveForm(std::string_view part) {
    if (part.size() < 2 || part[1] != ':') return false;
    const char c = part[0];
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isPlainName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    if (name.size() > kMaxNameBytes || isDriveForm(name) || hasControlChar(name)) return false;
    return name.find_first_of("\\/*?\"<>|") == std::string_view::npos;
}

// Calls `visit` with every part between "\" or "/" separators, empty parts included.
template <typename Visit>
static void forEachPart(std::string_view path, Visit visit) {
    // With two separators in a row, as in "a//b", the parts are "a", "" and "b"; an empty path
    // gives one empty part.
    for (std::size_t start = 0;;) {
        std::size_t end = path.find_first_of("\\/", start);
        visit(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

bool staysInside(std::string_view path) {
    if (hasControlChar(path)) return false;
    bool refused = false;
    forEachPart(path, [&](std::string_view part) {
        refused = refused || part == ".." || isDriveForm(part) || part.size() > kMaxNameBytes;
    });
    return !refused;
}

// For example, "\a\.\b\" becomes "a\b".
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

// An empty path becomes "\".
std::string withTrailingSeparator(std::string_view path) {
    std::string out(path);
    if (out.empty() || (out.back() != '\\' && out.back() != '/')) out += '\\';
    return out;
}

}  // namespace ravizo
