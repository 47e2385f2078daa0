#include "common/storage.h"

#include <filesystem>
#include <system_error>
#include <vector>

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
    // A trailing separator would make the system resolve a link instead of removing it.
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/')) path.remove_suffix(1);
    std::error_code ec;
    fs::remove_all(fs::path(nativePath(path)), ec);
    return !exists(path);
}

bool linkAlong(std::string_view base, std::string_view relative, bool includeLast) {
    std::string path(base);
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    for (std::size_t start = 0; start < relative.size();) {
        std::size_t end = relative.find('\\', start);
        if (end == std::string_view::npos) end = relative.size();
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
    for (fs::directory_iterator it(fs::path(nativePath(folder)), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::error_code sec;
        out.push_back({it->path().filename().string(), fs::is_directory(it->symlink_status(sec))});
    }
    return out;
}

bool exists(std::string_view path) { return fs::exists(linkStatus(path)); }

bool isFolder(std::string_view path) { return fs::is_directory(linkStatus(path)); }

bool isFile(std::string_view path) { return fs::is_regular_file(linkStatus(path)); }

}  // namespace ravizo
