/*
 * File-system helpers for paths written with backslashes. nativePath turns those into the
 * platform's separator, and every other helper goes through it. The status queries use
 * symlink_status, so a final link is reported as a link and not followed, and all errors become
 * false or empty results. linkAlong and resolvesInside check paths for symbolic links below a
 * root. resolvesInside tries a cheap check per component first and falls back to the full
 * resolution of canonicallyInside.
 */
#include "common/storage.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "common/paths.h"

namespace fs = std::filesystem;

namespace ravizo {

std::string nativePath(std::string_view path) {
    std::string out(path);
    for (char& c : out)
        if (c == '\\') c = static_cast<char>(fs::path::preferred_separator);
    return out;
}

static fs::file_status linkStatus(std::string_view path) {
    // On error the status reports not found, so the queries below answer false.
    std::error_code ec;
    return fs::symlink_status(fs::path(nativePath(path)), ec);
}

bool createFolders(std::string_view path, std::string* why) {
    std::error_code ec;
    fs::path p(nativePath(path));
    fs::create_directories(p, ec);
    const std::error_code made = ec;
    // is_directory follows links, so an existing folder, or a link to one, counts as success even
    // when create_directories failed. The creation error is kept in `made` because ec is reused.
    if (fs::is_directory(p, ec)) return true;
    if (why) *why = made ? made.message() : "something else stands there";
    return false;
}

bool linkAlong(std::string_view base, std::string_view relative, bool includeLast) {
    std::string path(base);
    // Pieces are split on '\\' only. Base "/s" and relative "a\\b" check "/s\\a" and then
    // "/s\\a\\b", which linkStatus makes native.
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    for (std::size_t start = 0; start < relative.size();) {
        std::size_t end = relative.find('\\', start);
        if (end == std::string_view::npos) end = relative.size();
        // With includeLast false the final component is not checked, so a link there is allowed.
        if (end == relative.size() && !includeLast) break;
        path.append(relative.substr(start, end - start));
        if (fs::is_symlink(linkStatus(path))) return true;
        path += '\\';
        start = end + 1;
    }
    return false;
}

std::vector<FolderEntry> listFolder(std::string_view folder) {
    std::vector<FolderEntry> out;
    std::error_code ec;
    // An error while opening or stepping ends the listing silently, keeping the entries gathered
    // so far.
    for (fs::directory_iterator it(fs::path(nativePath(folder)), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code sec;
        // symlink_status keeps a link to a folder from being reported as a folder; its error is
        // ignored.
        out.push_back({it->path().filename().string(), fs::is_directory(it->symlink_status(sec))});
    }
    return out;
}

bool exists(std::string_view path) { return fs::exists(linkStatus(path)); }

bool isFolder(std::string_view path) { return fs::is_directory(linkStatus(path)); }

bool isFile(std::string_view path) { return fs::is_regular_file(linkStatus(path)); }

// Both sides with every link resolved, compared component by component (so "/store2" is
// not taken to be inside "/store").
static bool canonicallyInside(std::string_view root, std::string_view path) {
    std::error_code ec;
    fs::path base = fs::weakly_canonical(fs::path(nativePath(root)), ec);
    if (ec) return false;
    const fs::path target = fs::weakly_canonical(fs::path(nativePath(path)), ec);
    if (ec) return false;
    // A trailing separator leaves an empty last component, which is dropped so that "/store/"
    // compares like "/store".
    if (base.filename().empty()) base = base.parent_path();  // a trailing separator
    auto t = target.begin();
    for (const fs::path& part : base) {
        if (t == target.end() || part != *t) return false;
        ++t;
    }
    return true;
}

bool resolvesInside(std::string_view root, std::string_view path) {
    // The usual case is root followed by plain components, none of them a link: one lstat
    // per component below root settles it. Anything else takes the general road.
    const std::string base = nativePath(withTrailingSeparator(root));
    const std::string full = nativePath(path);
    // base ends with a separator, so "/store2/x" does not match the prefix "/store/". It goes to
    // the full comparison, which refuses it.
    if (full.compare(0, base.size(), base) != 0) return canonicallyInside(root, path);
    // Checks the prefix up to each component below the root with lstat: for root "/store" and path
    // "/store/a/b", it checks "/store/a" and then "/store/a/b".
    for (std::size_t at = base.size(); at < full.size();) {
        std::size_t end = full.find_first_of("/\\", at);
        if (end == std::string::npos) end = full.size();
        const std::string_view part = std::string_view(full).substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        // A ".." could climb above the root, so it takes the resolving road.
        if (part == "..") return canonicallyInside(root, path);
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(fs::path(full.substr(0, end)), ec);
        if (!fs::exists(st)) return true;  // nothing further exists to lead anywhere
        if (fs::is_symlink(st)) return canonicallyInside(root, path);
    }
    return true;
}

}  // namespace ravizo
