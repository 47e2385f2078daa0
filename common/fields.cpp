/*
 * Splits "|"-style texts into pieces that are views into the caller's text, which must outlive
 * them; names are compared and upper-cased byte by byte with only a-z changed, so bytes of 0x80
 * and above match only themselves.
 */
#include "common/fields.h"

namespace ravizo {

std::string_view field(std::string_view text, int n, char separator) {
    if (n < 1) return {};
    std::size_t start = 0;
    // Skips n - 1 separators. For "12|305|", n = 2 starts at offset 3 and stops at the "|" at 6,
    // giving "305"; n = 3 starts at 7, the end, giving "".
    for (int i = 1; i < n; ++i) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) return {};
        start = at + 1;
    }
    std::size_t end = text.find(separator, start);
    return text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

std::vector<std::string_view> splitList(std::string_view list, char terminator) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Stops once start reaches the end, so a final terminator adds no empty element and "" gives
    // none, while "a**b" gives "a", "" and "b".
    while (start < list.size()) {
        std::size_t at = list.find(terminator, start);
        if (at == std::string_view::npos) {
            out.push_back(list.substr(start));
            break;
        }
        out.push_back(list.substr(start, at - start));
        start = at + 1;
    }
    return out;
}

std::vector<std::string_view> splitAt(std::string_view text, char separator) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
        std::size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            out.push_back(text.substr(start));
            return out;
        }
        out.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

static char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (upperAscii(a[i]) != upperAscii(b[i])) return false;
    return true;
}

std::string toUpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = upperAscii(c);
    return out;
}

}  // namespace ravizo
