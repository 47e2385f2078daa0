// Any bytes as a game-save archive unpacked with unzipTo into a fresh folder: nothing is
// written outside that folder, no temporary file stays, and every file that appears was
// named by an entry of the archive.
#include <iconv.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include <unzip.h>

#include <QString>

#include "client/util/zip_archive.h"
#include "common/paths.h"
#include "fuzz_support.h"

namespace {

namespace fs = std::filesystem;

std::string fromCp936(const std::string& bytes) {
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(bytes.size() * 4 + 4, '\0');
    char* in = const_cast<char*>(bytes.data());
    char* to = out.data();
    std::size_t inLeft = bytes.size(), outLeft = out.size();
    const bool ok = iconv(cd, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    if (!ok) return {};
    out.resize(out.size() - outLeft);
    return out;
}

// Entry names as the archive holds them, in the form a file system gives them back: "/"
// separated, without empty or "." parts. Names that leave the folder are left out.
std::set<std::string> entryNames(const std::string& archive) {
    std::set<std::string> out;
    unzFile zip = unzOpen64(archive.c_str());
    if (!zip) return out;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        char name[4097];
        unz_file_info64 info{};
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            continue;
        // A name may be read as UTF-8 (what is not becomes U+FFFD) or, without the archive's
        // UTF-8 flag, as code page 936: either reading is an entry's name.
        const qsizetype length = static_cast<qsizetype>(std::min<uLong>(info.size_filename, sizeof name - 1));
        for (const std::string& entry :
             {QString::fromUtf8(name, length).toStdString(), fromCp936(std::string(name, length))}) {
            std::optional<std::string> normal = ravizo::normalizedInside(entry);
            if (!normal) continue;
            for (char& c : *normal)
                if (c == '\\') c = '/';
            out.insert(*normal);
        }
    }
    unzClose(zip);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& base = ravizo::fuzz::scratchFolder();
    const std::string archive = base + "/save.zip", destination = base + "/restore";
    std::error_code ec;
    fs::remove_all(base, ec);
    ravizo::testing::writeFile(archive, std::string(reinterpret_cast<const char*>(data), size));
    ravizo::testing::writeFile(base + "/outside/keep.txt", "keep");
    const auto before = ravizo::testing::snapshotTree(base);

    ravizo::client::unzipTo(QString::fromStdString(destination), QString::fromStdString(archive));

    auto after = ravizo::testing::snapshotTree(base);
    const std::set<std::string> names = entryNames(archive);
    for (auto it = after.begin(); it != after.end();) {
        const std::string& path = it->first;
        if (!path.starts_with("restore/") && path != "restore") {
            ++it;
            continue;
        }
        const std::string inside = path.substr(std::min<std::size_t>(path.size(), 8));
        // A temporary file left behind is no entry's name either.
        if (!fs::is_directory(fs::symlink_status(base + "/" + path, ec)) && !names.contains(inside)) {
            std::fprintf(stderr, "unexpected: %s\n", path.c_str());
            std::abort();
        }
        it = after.erase(it);
    }
    if (after != before) std::abort();
    return 0;
}
