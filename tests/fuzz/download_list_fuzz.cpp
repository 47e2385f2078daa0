// The download's send list ("userdown" fields 4 and 5) for any selection, judged by a model
// of its own that walks a scratch Disk folder with the file system, never by the engine's
// path helpers. Input: byte 0 picks the folder shown, the rest is the selection text.
//
// Plain elements (names of safe characters, "\"-separated, no link along the way) must give
// exactly what the model's walk gives, in order: the file named (nothing for one that does
// not exist), or every regular file below the folder named, a folder's files before its
// subfolders, byte order, links to files inside the Disk folder followed, links to folders,
// links out of it (also into another guest's folder), pipes and names with "*" or "\" left
// out. Any other element may give less, but whatever it gives is at or below that element,
// a real regular file inside the Disk folder once the file system has resolved every link.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/protocol.h"
#include "engine/transfer_files.h"
#include "fuzz_support.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace ravizo;

// storage/ALICE/Disk/ with files, folders and links of every kind the walk must sort out,
// two of them into another guest's folder (storage/BOB/Disk/); outside/ lies beside the
// storage root.
struct Tree {
    Tree() {
        const std::string& base = fuzz::scratchFolder();
        root = base + "/storage/";
        disk = base + "/storage/ALICE/Disk";
        const std::string d = disk + "/";
        for (const char* name : {"top.txt", "名字.txt", "pipe|name", "star*name", "back\\slash",
                                 "ctl\x01name", "sub/one", "sub/two", "sub/deep/three",
                                 "sub/deep/more/four", "sub2/five", "sub2/six"})
            testing::writeFile(d + name, name);
        testing::writeFile(base + "/outside/secret.txt", "secret");
        testing::writeFile(base + "/storage/BOB/Disk/bob.txt", "bob");
        fs::create_directories(d + "sub/empty");
        mkfifo((d + "sub/fifo").c_str(), 0600);
        std::error_code ec;
        fs::create_symlink("../top.txt", d + "sub/in_link", ec);
        fs::create_symlink(base + "/outside/secret.txt", d + "sub/out_link", ec);
        fs::create_symlink("../sub2", d + "sub/dir_link", ec);
        fs::create_symlink("nowhere", d + "sub/dangling", ec);
        fs::create_symlink(base + "/outside", d + "out", ec);
        fs::create_symlink("../../../BOB/Disk/bob.txt", d + "sub/bob_link", ec);
        fs::create_symlink(base + "/storage/BOB/Disk", d + "bob", ec);
        realDisk = fs::canonical(disk);
    }

    std::string root;  // the storage root, with a trailing separator
    std::string disk;  // native, no trailing separator
    fs::path realDisk;
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

bool inside(const fs::path& base, const fs::path& real) {
    return std::mismatch(base.begin(), base.end(), real.begin(), real.end()).first == base.end();
}

std::string native(std::string path) {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

// Names the model can predict: no separator other than "\", no empty, "." or ".." part,
// no control character, drive form or character a Windows name cannot hold.
bool plainPart(std::string_view part) {
    if (part.empty() || part == "." || part == ".." || part.size() > 255) return false;
    if (part.size() >= 2 && part[1] == ':') return false;
    for (unsigned char c : part)
        if (c < 0x20 || c == 0x7F || std::string_view("/:*?\"<>|").find(static_cast<char>(c)) !=
                                         std::string_view::npos)
            return false;
    return true;
}

std::vector<std::string> parts(std::string_view path) {
    std::vector<std::string> out;
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('\\', start);
        out.emplace_back(path.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return out;
        start = end + 1;
    }
}

// Every regular file below `folder` as the list must carry it, in the list's order.
void walk(const Tree& tree, const fs::path& folder, const std::string& name,
          std::vector<std::string>& out) {
    std::vector<std::string> files, folders;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string leaf = entry.path().filename().string();
        if (leaf.find_first_of("*\\") != std::string::npos) continue;
        const fs::file_status own = fs::symlink_status(entry.path(), ec);
        if (fs::is_directory(own)) {
            folders.push_back(leaf);
        } else if (fs::is_regular_file(own)) {
            files.push_back(leaf);
        } else if (fs::is_symlink(own) && fs::is_regular_file(fs::status(entry.path(), ec))) {
            if (inside(tree.realDisk, fs::canonical(entry.path(), ec))) files.push_back(leaf);
        }
    }
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const std::string& f : files) out.push_back(name + "\\" + f);
    for (const std::string& f : folders) walk(tree, folder / f, name + "\\" + f, out);
}

// What a plain element gives, or false when the element is not one the model predicts.
bool predict(const Tree& tree, std::string_view shown, std::string_view element,
             std::vector<std::string>& out) {
    fs::path path = tree.disk;
    std::error_code ec;
    bool beyond = false;  // a part along the way is missing or not a folder
    std::string whole = std::string(shown.substr(1)) + std::string(element);
    const std::vector<std::string> all = parts(whole);
    for (const std::string& part : parts(element))
        if (!plainPart(part)) return false;
    for (std::size_t i = 0; i < all.size(); ++i) {
        path /= all[i];
        if (beyond) continue;
        const fs::file_status st = fs::symlink_status(path, ec);
        if (fs::is_symlink(st)) return false;  // where a link leads is the engine's to judge
        if (!fs::exists(st) || (i + 1 < all.size() && !fs::is_directory(st))) beyond = true;
    }
    const fs::file_status st = fs::symlink_status(path, ec);
    if (beyond || !fs::exists(st)) {
        // Left out: nothing is there to send.
    } else if (fs::is_directory(st)) {
        walk(tree, path, std::string(element), out);
    } else if (fs::is_regular_file(st)) {
        out.emplace_back(element);
    }
    return true;
}

// Any element's own item: at or below the element, a regular file inside the Disk folder.
bool belongsTo(const Tree& tree, std::string_view shown, std::string_view element,
               const engine::SendItem& item) {
    const bool itself = item.name == element;
    if (!itself && !(item.name.starts_with(element) && item.name.size() > element.size() &&
                     item.name[element.size()] == '\\'))
        return false;
    const fs::path path = native(item.path);
    if (path != fs::path(tree.disk + native(std::string(shown) + item.name))) return false;
    std::error_code ec;
    const fs::file_status st = fs::status(path, ec);
    if (!fs::is_regular_file(st)) return false;
    if (!itself && item.name.substr(element.size() + 1).find('*') != std::string::npos) return false;
    return inside(tree.realDisk, fs::canonical(path, ec)) && !ec;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static const Tree tree;
    static const char* const kShown[] = {"\\", "\\sub\\", "\\sub\\deep\\", "\\nothere\\",
                                         "\\sub\\dir_link\\"};
    const std::string_view shown = kShown[data[0] % std::size(kShown)];
    const std::string_view selection(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string_view> elements;
    for (std::size_t start = 0; start < selection.size();) {
        std::size_t end = selection.find('*', start);
        if (end == std::string_view::npos) end = selection.size();
        if (end > start) elements.push_back(selection.substr(start, end - start));
        start = end + 1;
    }

    const auto items = engine::buildSendList(tree.root + "ALICE\\Disk\\", shown, selection);
    if (!items) {
        // Refused as too big: only a selection of hundreds of elements comes near the limits.
        if (elements.size() * 40 < engine::kMaxWalkedEntries) fail("refused a small selection");
        return 0;
    }
    if (items->size() > engine::kMaxListElements) fail("list over its limit");

    // The list is the elements' items one element after another.
    std::size_t at = 0;
    for (std::string_view element : elements) {
        std::vector<std::string> expected;
        if (predict(tree, shown, element, expected)) {
            for (const std::string& name : expected) {
                if (at == items->size() || (*items)[at].name != name)
                    fail("element " + std::string(element) + ": expected " + name + ", got " +
                         (at == items->size() ? std::string("nothing") : (*items)[at].name));
                if (!belongsTo(tree, shown, element, (*items)[at]))
                    fail("element " + std::string(element) + ": " + (*items)[at].path);
                ++at;
            }
        } else {
            while (at < items->size() && belongsTo(tree, shown, element, (*items)[at])) ++at;
        }
    }
    if (at != items->size()) fail("sends " + (*items)[at].name + " for no element");
    return 0;
}
