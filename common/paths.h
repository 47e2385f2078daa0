// Rules for names and paths that arrive from the network. Paths in the protocol and in
// the programs use "\" separators; they become native only at the file-system edge
// (storage.h). Stateless; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ravizo {

// The most bytes one path part may have: what Linux file systems store in a name.
inline constexpr std::size_t kMaxNameBytes = 255;

// Whether a path part looks like a drive ("C:", "c:x"): a letter and ":" at its start.
bool isDriveForm(std::string_view part);

// A name usable as one folder or file name: not empty, not "." or "..", at most
// kMaxNameBytes, no separator, none of * ? " < > |, no control characters, and not a drive
// form ("10:30 notes.txt" is fine, "C:x" is not).
bool isPlainName(std::string_view name);

// A relative path whose every component stays below the folder it is joined to: no ".."
// component, no drive form, no part over kMaxNameBytes, no control characters. Leading,
// trailing and doubled separators ("\" or "/") are harmless and allowed; so is the empty
// path.
bool staysInside(std::string_view relativePath);

// The path's components without empty and "." parts, joined by "\" (no leading or trailing
// separator; "" names the folder itself), or nullopt when the path does not stay inside.
std::optional<std::string> normalizedInside(std::string_view relativePath);

// "\" appended unless `path` already ends with "\" or "/".
std::string withTrailingSeparator(std::string_view path);

}  // namespace ravizo
