// Field access for "|"-separated command texts. Stateless; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravizo {

// Field n (1-based) of `text` split at `separator`; empty when n is beyond the last field
// or below 1. The view points into `text`.
std::string_view field(std::string_view text, int n, char separator = '|');

// Elements of a list in which every element is followed by `terminator` ("a*b*"); a last
// element without its terminator still counts. Empty elements are kept.
std::vector<std::string_view> splitList(std::string_view list, char terminator = '*');

// Pieces of `text` between separators: n separators give n + 1 pieces, so "12|305|" gives
// "12", "305" and "", and "" gives one empty piece.
std::vector<std::string_view> splitAt(std::string_view text, char separator = '|');

// ASCII case-insensitive equality and upper-casing, the way names are compared everywhere.
bool equalsIgnoreCase(std::string_view a, std::string_view b);
std::string toUpperAscii(std::string_view s);

}  // namespace ravizo
