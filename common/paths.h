// Rules for names and paths that arrive from the network. Paths in the protocol and in
// the programs use "\" separators; they become native only at the file-system edge
// (storage.h). Stateless; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ravizo {

// A name usable as one folder or file name: not empty, not "." or "..", no separator,
// none of : * ? " < > |, no control characters.
bool isPlainName(std::string_view name);

// A relative path whose every component stays below the folder it is joined to: no ".."
// component, no drive letter or other ":", no control characters. Leading, trailing and
// doubled separators ("\" or "/") are harmless and allowed; so is the empty path.
bool staysInside(std::string_view relativePath);

// The path's components without empty and "." parts, joined by "\" (no leading or trailing
// separator; "" names the folder itself), or nullopt when the path does not stay inside.
std::optional<std::string> normalizedInside(std::string_view relativePath);

// "\" appended unless `path` already ends with "\" or "/".
std::string withTrailingSeparator(std::string_view path);

}  // namespace ravizo
