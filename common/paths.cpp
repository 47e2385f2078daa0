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

bool staysInside(std::string_view path) {
    if (hasControlChar(path) || path.find(':') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("\\/", start);
        std::string_view part = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..") return false;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return true;
}

std::string withTrailingSeparator(std::string_view path) {
    std::string out(path);
    if (out.empty() || (out.back() != '\\' && out.back() != '/')) out += '\\';
    return out;
}

}  // namespace ravizo
