// Profile (INI) files with the semantics every program of the system expects:
// sections in [brackets], key=value lines, section and key names compared without ASCII
// case, the first of two same-named sections (or keys) wins. Blanks around names (in the
// file and in a caller's request), values and "=" are ignored, a value in one pair of
// matching double or single quotes reads without them, LF-only and CR-only line ends read
// like CR LF. A header's name runs to the last "]" of its line; a line that opens with "["
// and has no "]" is neither a header nor a key, and lines whose first non-blank character
// is ";" are comments: left out of listings, but a key asked for by a name that begins
// with ";" is looked for among them, as Windows does. A file that starts with FF FE is
// UTF-16LE and stays so when written; any other file is 8-bit text (UTF-8 here). Values are
// UTF-8. A write that changes nothing leaves the file's bytes as they were.
//
// Thread and process safety: every call is whole. Writers take an exclusive lock on the
// file, build the new contents, write them to a temporary file in the same folder, flush
// it and rename it over the original, so concurrent writers never lose each other's keys
// and a kill never leaves a cut file. Readers see either the old or the new file.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ravizo::profile {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Longest value `get` returns, and the most section text `listSection` reads, in characters.
inline constexpr std::size_t kMaxValueChars = 65535;
inline constexpr std::size_t kMaxSectionChars = 1048576;

// The value of key in section, or "" when the file, the section or the key is absent.
std::string get(const std::string& path, std::string_view section, std::string_view key);

// Stores key=value, creating the file, the section and the key as needed. A value is one
// line: it is cut at its first CR or LF. Returns false when the file cannot be written.
bool write(const std::string& path, std::string_view section, std::string_view key,
           std::string_view value);

// Removes the key's line. Not an error if the key did not exist.
bool deleteKey(const std::string& path, std::string_view section, std::string_view key);

// Removes the section's header and every line up to the next section.
bool deleteSection(const std::string& path, std::string_view section);

// Every line of the section split at its first "=", in file order; empty when absent.
KeyValues listSection(const std::string& path, std::string_view section);

// Names of all sections in file order (first occurrence of each).
std::vector<std::string> listSections(const std::string& path);

// Whether `name` reads back as itself when written as a section or a key name: no line
// end, no "=" (it would end the key), no "[" or ";" first (the key's line would read as a
// header, or as a comment that listings leave out), no blanks around it (reading drops
// them). Names from outside must pass this before they become sections or keys.
bool isExactName(std::string_view name);

// A parsed file that can be edited and saved as one step; used for read-modify-write
// sequences that must not interleave with other writers (see `edit`).
class Document {
public:
    std::string get(std::string_view section, std::string_view key) const;
    // At most `maxChars` characters of the section, like the file-level listSection.
    KeyValues listSection(std::string_view section, std::size_t maxChars = kMaxSectionChars) const;
    std::vector<std::string> sections() const;
    // Every value `get` can find, once each: the first section of each name, the first line
    // of each key name in it (comment lines too, see `get`). Keys of one section come in
    // file order; a later line of a key name seen before is passed again and must be
    // ignored by the caller. For callers that index a large file in one pass.
    void forEachValue(const std::function<void(std::string_view section, std::string_view key,
                                               std::string_view value)>& visit) const;
    // Removes in one pass what deleteSection(name) for each of `sections` and
    // deleteKey(section, name) for each name in `keys[section]` would remove one call (and one
    // pass over the file) each. Names in upper case.
    void deleteMany(const std::set<std::string>& sections,
                    const std::map<std::string, std::set<std::string>>& keys);
    void write(std::string_view section, std::string_view key, std::string_view value);
    void deleteKey(std::string_view section, std::string_view key);
    void deleteSection(std::string_view section);
    bool hasSection(std::string_view section) const;

    // What later edits change, for a caller that keeps its own copy of the values and would
    // rather not read the whole document again: one entry per key written or removed, in
    // order. When `known`, `value` is what `get` reads after that edit (until a later entry
    // names the key again); else `get` tells. A removed section adds an entry per key line it
    // held and one with `wholeSection` set. Null stops recording.
    struct Change {
        std::string section, key, value;
        bool known = false, wholeSection = false;
    };
    void recordChanges(std::vector<Change>* changes) { changes_ = changes; }

    static Document parse(std::string_view fileBytes);
    std::string serialize() const;
    // The same bytes into `out`, in its storage: a caller that saves a large document often
    // keeps one buffer rather than growing a new one for every save.
    void serializeTo(std::string& out) const;

private:
    // Index of the first header line of `section`, or npos.
    std::size_t findSection(std::string_view section) const;
    // One past the last line belonging to the section whose header is at `header`.
    std::size_t sectionEnd(std::size_t header) const;
    std::size_t findKey(std::size_t header, std::string_view key) const;

    // Indexes the header lines again; after edits that remove or add headers mid-file.
    void indexHeaders();
    // Moves the header lines at `from` and after by `by` lines.
    void shiftHeaders(std::size_t from, std::ptrdiff_t by);

    std::vector<std::string> lines_;  // UTF-8, without line ends
    // Every header line in order, and the first header of each name (upper case) as an
    // index into headers_, so a large file is not walked line by line for each section.
    std::vector<std::size_t> headers_;
    std::unordered_map<std::string, std::size_t> firstHeader_;
    bool utf16_ = false;
    bool utf8Bom_ = false;  // kept so a file saved by an editor with a BOM keeps it
    std::vector<Change>* changes_ = nullptr;
};

// Runs `change` on the file's current contents under the file's write lock and saves the
// result atomically. Returns false when the file cannot be written.
bool edit(const std::string& path, const std::function<void(Document&)>& change);

}  // namespace ravizo::profile
