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
    std::error_code ec;
    return fs::symlink_status(fs::path(nativePath(path)), ec);
}

bool createFolders(std::string_view path) {
    std::error_code ec;
    fs::path p(nativePath(path));
    fs::create_directories(p, ec);
    return fs::is_directory(p, ec);
}

bool deleteTree(std::string_view path) {
    std::error_code ec;
    fs::remove_all(fs::path(nativePath(path)), ec);
    return !exists(path);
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
    if (full.compare(0, base.size(), base) != 0) return canonicallyInside(root, path);
    for (std::size_t at = base.size(); at < full.size();) {
        std::size_t end = full.find_first_of("/\\", at);
        if (end == std::string::npos) end = full.size();
        const std::string_view part = std::string_view(full).substr(at, end - at);
        at = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") return canonicallyInside(root, path);
        std::error_code ec;
        const fs::file_status st = fs::symlink_status(fs::path(full.substr(0, end)), ec);
        if (!fs::exists(st)) return true;  // nothing further exists to lead anywhere
        if (fs::is_symlink(st)) return canonicallyInside(root, path);
    }
    return true;
}

std::uint64_t treeSize(std::string_view folder) {
    std::uint64_t total = 0;
    std::vector<fs::path> pending{fs::path(nativePath(folder))};
    std::error_code ec;
    while (!pending.empty()) {
        fs::path dir = std::move(pending.back());
        pending.pop_back();
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            std::error_code sec;
            if (entry.is_symlink(sec)) continue;
            if (entry.is_directory(sec)) {
                pending.push_back(entry.path());
            } else if (entry.is_regular_file(sec)) {
                std::uint64_t size = entry.file_size(sec);
                if (!sec) total += size;
            }
        }
        ec.clear();
    }
    return total;
}

}  // namespace ravizo
