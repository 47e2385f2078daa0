/*
 * Reads a profile file into a vector of lines, keeps an index of header positions and of the first
 * header of each upper-cased name, answers lookups from that index, and edits lines in place
 * before writing them back with CR LF ends in the file's original encoding. Edits that add or
 * remove one key line move later header positions by a fixed offset, while edits that add or
 * remove headers rebuild the index with indexHeaders. Each edit can also append Change entries to
 * a vector the caller supplies. The file-level functions load a Document for reads, and for writes
 * run the change inside edit, which locks the file and saves only when the serialized bytes
 * differ.
 */
#include "common/profile.h"

#include <algorithm>

#include "common/fields.h"
#include "common/file_io.h"
#include "common/storage.h"
#include "common/text.h"

namespace ravizo::profile {

namespace {

// Byte-order marks looked for at the start of a file; the UTF-16 one changes decoding, the UTF-8
// one is stripped and remembered so it can be written back.
constexpr std::string_view kUtf16Bom = "\xFF\xFE";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Strips spaces and tabs only, so "  a  " becomes "a"; an all-blank string yields an empty view.
std::string_view trim(std::string_view s) {
    const char* blanks = " \t";
    std::size_t first = s.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    std::size_t last = s.find_last_not_of(blanks);
    return s.substr(first, last - first + 1);
}

// With no CR or LF, find_first_of returns npos and substr keeps the whole string.
std::string_view oneLine(std::string_view s) { return s.substr(0, s.find_first_of("\r\n")); }

// "[" name "]": the name runs to the last "]" of the line and the rest is ignored. A line
// that opens with "[" and never closes is neither a header nor a key.
bool isHeader(std::string_view line) {
    std::string_view t = trim(line);
    return !t.empty() && t.front() == '[' && t.find(']') != std::string_view::npos;
}

std::string_view headerName(std::string_view line) {
    // substr(1) drops the "[" and rfind keeps everything up to the last "]", so "[ a]b] x" gives
    // "a]b".
    std::string_view t = trim(line).substr(1);
    return trim(t.substr(0, t.rfind(']')));
}

// Lines of a section that hold no key: blank ones, comments and unclosed headers.
bool isKeyLine(std::string_view line) {
    std::string_view t = trim(line);
    // Inside a section a line opening with "[" has no "]", since any header would have ended the
    // section before it.
    return !t.empty() && t.front() != ';' && t.front() != '[';
}

// Lines a key asked for by name is looked for in: a comment line too, as Windows reads it,
// when the name asked for begins with ";".
bool isNamedLine(std::string_view line) {
    std::string_view t = trim(line);
    return !t.empty() && t.front() != '[';
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

// Splits at the first "=", so "a = b=c" gives key "a" and value "b=c"; a line without "=" becomes
// a key with an empty value.
KeyLine splitKeyLine(std::string_view line) {
    std::string_view t = trim(line);
    std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return {t, {}};
    return {trim(t.substr(0, eq)), trim(t.substr(eq + 1))};
}

std::string_view unquote(std::string_view v) {
    // Only a matching pair is removed: 'x' reads as x, "x' stays unchanged, and a lone quote is
    // kept because the size must be at least 2.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

// Decodes the bytes to UTF-8, remembering which mark was present so serializeTo can restore it,
// then splits the text into lines and builds the header index.
Document Document::parse(std::string_view bytes) {
    Document doc;
    std::string text;
    if (bytes.substr(0, 2) == kUtf16Bom) {
        doc.utf16_ = true;
        text = utf16leToUtf8(bytes.substr(2));
    } else {
        doc.utf8Bom_ = bytes.substr(0, 3) == kUtf8Bom;
        if (doc.utf8Bom_) bytes.remove_prefix(3);
        text.assign(bytes);
    }
    std::string_view rest = text;
    // CR LF, LF and CR alone all end a line.
    while (!rest.empty()) {
        std::size_t end = rest.find_first_of("\r\n");
        doc.lines_.emplace_back(rest.substr(0, end));
        // A trailing line end adds no empty line because the loop stops once rest is empty, and a
        // last line without an end is still kept; empty input gives no lines.
        if (end == std::string_view::npos) break;
        std::size_t next = end + 1;
        // CR followed by LF is consumed as one end, so "a\r\nb" gives two lines while "a\r\rb"
        // gives three: a, an empty line, b.
        if (rest[end] == '\r' && next < rest.size() && rest[next] == '\n') ++next;
        rest.remove_prefix(next);
    }
    doc.indexHeaders();
    return doc;
}

// emplace leaves an existing name untouched, so firstHeader_ keeps the first of two same-named
// sections, which is the one lookups must find.
void Document::indexHeaders() {
    headers_.clear();
    firstHeader_.clear();
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (!isHeader(lines_[i])) continue;
        headers_.push_back(i);
        firstHeader_.emplace(toUpperAscii(headerName(lines_[i])), headers_.size() - 1);
    }
}

// headers_ is sorted, so lower_bound finds the first header at or after `from` and every later
// entry moves by `by`; callers rebuild instead when the edited line is itself a header.
void Document::shiftHeaders(std::size_t from, std::ptrdiff_t by) {
    for (auto at = std::lower_bound(headers_.begin(), headers_.end(), from); at != headers_.end();
         ++at)
        *at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(*at) + by);
}

std::string Document::serialize() const {
    std::string out;
    serializeTo(out);
    return out;
}

// Every line, the last included, ends with CR LF, so an LF-only file or one without a final line
// end comes out in CR LF form once any change is saved.
void Document::serializeTo(std::string& out) const {
    out.clear();
    // The UTF-16 branch joins all lines first and converts the text in one call, then prefixes the
    // FF FE mark.
    if (utf16_) {
        std::string text;
        for (const std::string& line : lines_) {
            text += line;
            text += "\r\n";
        }
        out.assign(kUtf16Bom);
        out += utf8ToUtf16le(text);
        return;
    }
    // The exact size, two bytes per line end included, is computed first so out is allocated at
    // most once.
    std::size_t size = utf8Bom_ ? kUtf8Bom.size() : 0;
    for (const std::string& line : lines_) size += line.size() + 2;
    out.reserve(size);
    if (utf8Bom_) out += kUtf8Bom;
    for (const std::string& line : lines_) {
        out += line;
        out += "\r\n";
    }
}

std::size_t Document::findSection(std::string_view section) const {
    // The request is trimmed and upper-cased just as indexHeaders stored names, so " data " finds
    // [Data]; the map yields a position in headers_, which yields the line.
    auto at = firstHeader_.find(toUpperAscii(trim(section)));
    return at == firstHeader_.end() ? std::string::npos : headers_[at->second];
}

std::size_t Document::sectionEnd(std::size_t header) const {
    // The next header in file order bounds the section, or the file's end for the last one; lines
    // under a later duplicate header belong to that duplicate.
    auto next = std::upper_bound(headers_.begin(), headers_.end(), header);
    return next == headers_.end() ? lines_.size() : *next;
}

// Returns the first line whose key matches without ASCII case, so a repeated key is always found
// at its first line.
std::size_t Document::findKey(std::size_t header, std::string_view key) const {
    key = trim(key);
    std::size_t end = sectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (!isNamedLine(lines_[i])) continue;
        if (equalsIgnoreCase(splitKeyLine(lines_[i]).key, key)) return i;
    }
    return std::string::npos;
}

std::string Document::get(std::string_view section, std::string_view key) const {
    std::size_t header = findSection(section);
    if (header == std::string::npos) return {};
    std::size_t at = findKey(header, key);
    if (at == std::string::npos) return {};
    // The value is unquoted before being limited to kMaxValueChars characters.
    return std::string(utf8Prefix(unquote(splitKeyLine(lines_[at]).value), kMaxValueChars));
}

// Each pair costs the lengths of key and value plus two; with maxChars 10, a=bbb costs 6 and is
// listed, and a following cc=dd costing 6 ends the list. Values are listed as written, quotes
// included.
KeyValues Document::listSection(std::string_view section, std::size_t maxChars) const {
    KeyValues out;
    std::size_t header = findSection(section);
    if (header == std::string::npos) return out;
    std::size_t budget = maxChars;
    for (std::size_t i = header + 1, end = sectionEnd(header); i < end; ++i) {
        if (!isKeyLine(lines_[i])) continue;
        KeyLine kv = splitKeyLine(lines_[i]);
        std::size_t cost = utf8Length(kv.key) + 1 + utf8Length(kv.value) + 1;
        if (cost > budget) break;
        budget -= cost;
        out.emplace_back(std::string(kv.key), std::string(kv.value));
    }
    return out;
}

// Each header name is compared against those already collected, so the first spelling of every
// name is the one returned.
std::vector<std::string> Document::sections() const {
    std::vector<std::string> out;
    for (const std::string& line : lines_) {
        if (!isHeader(line)) continue;
        std::string_view name = headerName(line);
        bool seen = false;
        for (const std::string& s : out) seen = seen || equalsIgnoreCase(s, name);
        if (!seen) out.emplace_back(name);
    }
    return out;
}

// `first` is false before any header and for every repeated section, so lines above the first
// header and all lines of later duplicates are never visited.
void Document::forEachValue(const std::function<void(std::string_view, std::string_view,
                                                     std::string_view)>& visit) const {
    std::set<std::string> seen;
    bool first = false;
    std::string_view name;
    for (const std::string& line : lines_) {
        if (isHeader(line)) {
            name = headerName(line);
            first = seen.insert(toUpperAscii(name)).second;
            continue;
        }
        if (!first || !isNamedLine(line)) continue;
        KeyLine kv = splitKeyLine(line);
        visit(name, kv.key, utf8Prefix(unquote(kv.value), kMaxValueChars));
    }
}

// One pass moves kept lines into a new vector. Only the first section of each name is dropped or
// trimmed, as findSection would pick; within it removedKeys lets only the first line of each
// listed key go, so a later line of that key remains and reads next. Names from the file are
// upper-cased before lookup, hence upper-case names from the caller.
void Document::deleteMany(const std::set<std::string>& sections,
                          const std::map<std::string, std::set<std::string>>& keys) {
    std::vector<std::string> kept;
    kept.reserve(lines_.size());
    std::set<std::string> seen, removedKeys;
    bool dropping = false;
    const std::set<std::string>* keyNames = nullptr;
    std::string name;  // upper case, of the section being walked
    for (std::string& line : lines_) {
        if (isHeader(line)) {
            name = toUpperAscii(headerName(line));
            const bool first = seen.insert(name).second;
            dropping = first && sections.count(name) > 0;
            keyNames = nullptr;
            removedKeys.clear();
            if (first) {
                auto at = keys.find(name);
                if (at != keys.end()) keyNames = &at->second;
            }
            if (!dropping) kept.push_back(std::move(line));
            if (dropping && changes_) changes_->push_back({name, {}, {}, false, true});
            continue;
        }
        if (dropping) {
            if (changes_ && isNamedLine(line))
                changes_->push_back({name, std::string(splitKeyLine(line).key)});
            continue;
        }
        if (keyNames && isNamedLine(line)) {
            const std::string key = toUpperAscii(splitKeyLine(line).key);
            if (keyNames->count(key) > 0 && removedKeys.insert(key).second) {
                if (changes_) changes_->push_back({name, key});
                continue;
            }
        }
        kept.push_back(std::move(line));
    }
    // Lines were moved out of lines_, so it is replaced whole and the index rebuilt.
    lines_ = std::move(kept);
    indexHeaders();
}

// Names are trimmed and all three inputs are cut at their first line end, so a value "a\nb" is
// stored as a.
void Document::write(std::string_view section, std::string_view key, std::string_view value) {
    section = trim(oneLine(section));
    key = trim(oneLine(key));
    value = oneLine(value);
    std::size_t header = findSection(section);
    std::size_t at = std::string::npos;
    // A missing section is appended at the file's end with the key as its only line; its header is
    // the last one, so it is added to both indexes directly.
    if (header == std::string::npos) {
        lines_.push_back("[" + std::string(section) + "]");
        headers_.push_back(lines_.size() - 1);
        firstHeader_.emplace(toUpperAscii(headerName(lines_.back())), headers_.size() - 1);
        lines_.push_back(std::string(key) + "=" + std::string(value));
        at = lines_.size() - 1;
    } else if (at = findKey(header, key); at != std::string::npos) {
        // Keep the key as it was spelled in the file.
        lines_[at] = std::string(splitKeyLine(lines_[at]).key) + "=" + std::string(value);
    } else {
        // The new key goes after the section's last non-blank line, keeping blank lines that
        // separate it from the next header below the key; `at` never drops below header + 1.
        at = sectionEnd(header);
        while (at > header + 1 && trim(lines_[at - 1]).empty()) --at;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at),
                      std::string(key) + "=" + std::string(value));
        // The next section's header sat at `at`, so it and every later header move down by one.
        shiftHeaders(at, 1);
    }
    // A key that reads as a header ("[x]=1") starts a section of its own.
    const bool startsSection = isHeader(lines_[at]);
    if (startsSection) indexHeaders();
    if (!changes_) return;
    if (startsSection) {
        changes_->push_back({std::string(headerName(lines_[at])), {}, {}, false, true});
        return;
    }
    // The line written is the first of its key unless the key itself held a "=".
    const KeyLine kv = splitKeyLine(lines_[at]);
    // For key "a=b" and value "1" the line reads a=b=1, whose key reads as "a", so the entry is
    // recorded with known false.
    const bool known = equalsIgnoreCase(kv.key, key);
    changes_->push_back({std::string(section), std::string(key),
                         known ? std::string(utf8Prefix(unquote(kv.value), kMaxValueChars))
                               : std::string(),
                         known});
}

// Only the first line of the key is erased; no header sat at `at`, so shifting starts at the line
// after it.
void Document::deleteKey(std::string_view section, std::string_view key) {
    std::size_t header = findSection(section);
    if (header == std::string::npos) return;
    std::size_t at = findKey(header, key);
    if (at == std::string::npos) return;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(at));
    shiftHeaders(at + 1, -1);
    // A later line of the same key now reads, if there is one.
    if (changes_) changes_->push_back({std::string(trim(section)), std::string(trim(key))});
}

// Only the first section of the name is removed, so a later same-named section becomes the one
// that reads. Change entries use the header's spelling and are built before the erase, while the
// lines still exist.
void Document::deleteSection(std::string_view section) {
    std::size_t header = findSection(section);
    if (header == std::string::npos) return;
    const std::size_t end = sectionEnd(header);
    if (changes_) {
        const std::string name(headerName(lines_[header]));
        for (std::size_t i = header + 1; i < end; ++i)
            if (isNamedLine(lines_[i]))
                changes_->push_back({name, std::string(splitKeyLine(lines_[i]).key)});
        changes_->push_back({name, {}, {}, false, true});
    }
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                 lines_.begin() + static_cast<std::ptrdiff_t>(end));
    indexHeaders();
}

bool Document::hasSection(std::string_view section) const {
    return findSection(section) != std::string::npos;
}

// Tests the name as given: trim(name) == name rejects surrounding spaces or tabs. An empty name
// passes all four tests.
bool isExactName(std::string_view name) {
    return trim(name) == name && !name.starts_with('[') && !name.starts_with(';') &&
           name.find_first_of("=\r\n") == std::string_view::npos;
}

// When readWholeFile yields nothing the document is empty, so every read returns an empty result.
static Document load(const std::string& path) {
    auto bytes = readWholeFile(nativePath(path));
    return Document::parse(bytes ? *bytes : std::string());
}

bool edit(const std::string& path, const std::function<void(Document&)>& change) {
    const std::string native = nativePath(path);
    FileWriteLock lock(native);
    if (!lock.locked()) return false;
    // The contents are parsed after the lock is taken, so the change is applied to the latest
    // saved file.
    Document doc = Document::parse(lock.read());
    // Compared in the document's own form, so a change that changes nothing leaves the
    // file's bytes (an LF file stays LF) exactly as they were.
    const std::string before = doc.serialize();
    change(doc);
    std::string after = doc.serialize();
    // Nothing is written when the bytes match, so no temporary file is created and nothing is
    // renamed.
    if (after == before) return true;
    TempFileWriter out;
    // A failed open or write returns false before commit is called.
    return out.open(native) && out.write(after) && out.commit(/*sync=*/true);
}

std::string get(const std::string& path, std::string_view section, std::string_view key) {
    return load(path).get(section, key);
}

bool write(const std::string& path, std::string_view section, std::string_view key,
           std::string_view value) {
    return edit(path, [&](Document& d) { d.write(section, key, value); });
}

bool deleteKey(const std::string& path, std::string_view section, std::string_view key) {
    // A missing file has nothing to remove, so true is returned without taking the lock.
    if (!exists(path)) return true;
    return edit(path, [&](Document& d) { d.deleteKey(section, key); });
}

bool deleteSection(const std::string& path, std::string_view section) {
    if (!exists(path)) return true;
    return edit(path, [&](Document& d) { d.deleteSection(section); });
}

// Uses the default kMaxSectionChars budget.
KeyValues listSection(const std::string& path, std::string_view section) {
    return load(path).listSection(section);
}

std::vector<std::string> listSections(const std::string& path) { return load(path).sections(); }

}  // namespace ravizo::profile
