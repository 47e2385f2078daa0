#include "engine/transfer_files.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "common/fields.h"
#include "common/paths.h"
#include "common/storage.h"
#include "engine/protocol.h"

namespace fs = std::filesystem;

namespace ravizo::engine {

namespace {

// Files open for sending, by identity (several downloads may send one file). The mutex
// also orders opening a file for sending against renaming an upload over it.
std::mutex sendingMutex;
std::multiset<FileId> sending;  // guarded by sendingMutex

// A regular file, or a link to one (the caller checks where the link leads).
bool isSendableFile(const fs::path& native) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(native, ec));
}

// Names the list text cannot carry: "*" separates its elements, "\" its folder levels.
bool fitsListText(std::string_view name) {
    return name.find_first_of("*\\") == std::string_view::npos;
}

// Every file below `folder`: the files of a folder first, then each subfolder the same way.
// Links to folders are not entered, so the walk ends; links to files are taken only where
// they stay inside `within`, the user's own folder. False as soon as `walkBudget` entries
// have been looked at or `out` is full.
bool appendFolder(std::string_view within, const std::string& folder, const std::string& name,
                  std::vector<SendItem>& out, std::size_t& walkBudget) {
    struct Pending {
        std::string path;  // storage path
        std::string name;  // list name
    };
    std::vector<Pending> stack{{folder, name}};
    while (!stack.empty()) {
        const Pending dir = std::move(stack.back());
        stack.pop_back();
        std::vector<std::string> files, folders;
        std::error_code ec;
        for (fs::directory_iterator it(fs::path(nativePath(dir.path)), ec), end; !ec && it != end;
             it.increment(ec)) {
            if (walkBudget == 0) return false;
            --walkBudget;
            const std::string entry = it->path().filename().string();
            if (!fitsListText(entry)) continue;
            // The listing's own entry types answer for everything but links, whose
            // targets are checked one by one.
            std::error_code sec;
            if (!it->is_symlink(sec)) {
                if (it->is_directory(sec))
                    folders.push_back(entry);
                else if (it->is_regular_file(sec))
                    files.push_back(entry);
            } else if (isSendableFile(it->path()) &&
                       resolvesInside(within, dir.path + "\\" + entry)) {
                files.push_back(entry);
            }
        }
        std::sort(files.begin(), files.end());
        std::sort(folders.begin(), folders.end());
        if (out.size() + files.size() > kMaxListElements) return false;
        for (const std::string& f : files)
            out.push_back({dir.name + "\\" + f, dir.path + "\\" + f});
        // Reversed onto the stack, so the first subfolder is walked next.
        for (auto f = folders.rbegin(); f != folders.rend(); ++f)
            stack.push_back({dir.path + "\\" + *f, dir.name + "\\" + *f});
    }
    return true;
}

}  // namespace

std::optional<std::string> pathInside(std::string_view folder, std::string_view relative) {
    if (!staysInside(relative)) return std::nullopt;
    std::string path = std::string(folder) + std::string(relative);
    if (!resolvesInside(folder, path)) return std::nullopt;
    return path;
}

std::optional<std::vector<SendItem>> buildSendList(
    std::string_view diskFolder, std::string_view shownFolder, std::string_view selection,
    const std::function<void(std::string_view element)>& refused) {
    std::vector<SendItem> out;
    std::size_t walkBudget = kMaxWalkedEntries;
    for (std::string_view element : splitList(selection)) {
        if (element.empty()) continue;
        const std::string relative = std::string(shownFolder) + std::string(element);
        auto path = pathInside(diskFolder, relative);
        if (!path) {
            if (refused) refused(relative);
            continue;
        }
        if (isFolder(*path)) {
            if (!appendFolder(diskFolder, *path, std::string(element), out, walkBudget))
                return std::nullopt;
        } else if (isSendableFile(fs::path(nativePath(*path)))) {
            // An item that is not there is left out: sent as an empty file, it would
            // replace the guest's copy with nothing.
            if (out.size() == kMaxListElements) return std::nullopt;
            out.push_back({std::string(element), *path});
        }
    }
    return out;
}

OutgoingFile::OutgoingFile()
    : chunks_([this](char* buffer, std::size_t size) {
          return file_.isOpen() ? file_.read(buffer, size) : 0;
      }) {}

OutgoingFile::~OutgoingFile() {
    if (!registered_) return;
    std::lock_guard lock(sendingMutex);
    sending.erase(sending.find(file_.id()));
}

bool OutgoingFile::open(std::string_view within, const std::string& path) {
    if (!resolvesInside(within, path)) return false;
    std::lock_guard lock(sendingMutex);
    if (!file_.open(nativePath(path))) return false;
    sending.insert(file_.id());
    registered_ = true;
    return true;
}

bool resetStagingFolder(const Engine& engine) {
    deleteTree(engine.stagingFolder());
    return createFolders(engine.stagingFolder());
}

bool IncomingFile::open(const Engine& engine, const std::string& path, QuotaAccount& quota) {
    opened_ = true;
    target_ = nativePath(path);
    std::error_code ec;
    const fs::file_status old = fs::symlink_status(target_, ec);
    replacedSize_ = fs::is_regular_file(old) ? fs::file_size(target_, ec) : 0;
    if (ec) replacedSize_ = 0;
    quota_.emplace(quota.reserveFile(target_, replacedSize_));
    std::string staging = nativePath(engine.stagingFolder());
    staging.pop_back();  // the trailing separator
    if (writer_.open(target_, staging)) return true;
    // Removed while the engine runs: made again rather than failing every upload.
    return createFolders(engine.stagingFolder()) && writer_.open(target_, staging);
}

void IncomingFile::drop() {
    failed_ = true;
    writer_.abort();
    quota_.reset();
}

bool IncomingFile::reserve(std::uint64_t bytes) {
    if (!opened_) return true;
    if (failed_ || !quota_ || !quota_->take(bytes)) {
        drop();
        return false;
    }
    reserved_ += bytes;
    return true;
}

bool IncomingFile::write(std::string_view bytes) {
    if (!opened_) return true;
    if (failed_ || !writer_.isOpen() || bytes.size() > reserved_ - size_ ||
        !writer_.write(bytes)) {
        drop();
        return false;
    }
    size_ += bytes.size();
    return true;
}

bool IncomingFile::commit() {
    if (failed_ || !writer_.isOpen() || !quota_ || size_ != reserved_) {
        failure_ = "it did not arrive whole";
        drop();
        return false;
    }
    // The old file's size is read at the rename: another upload or a deletion may have
    // changed it since open.
    const bool stored = quota_->store([this]() -> std::optional<std::uint64_t> {
        std::lock_guard lock(sendingMutex);
        if (auto id = sending.empty() ? std::nullopt : fileId(target_);
            id && sending.count(*id) > 0) {
            failure_ = "the file it replaces is being sent to a client";
            writer_.abort();
            return std::nullopt;
        }
        std::error_code ec;
        const fs::file_status old = fs::symlink_status(target_, ec);
        std::uint64_t replaced = fs::is_regular_file(old) ? fs::file_size(target_, ec) : 0;
        if (ec) replaced = 0;
        if (!writer_.commit(false)) {
            failure_ = std::strerror(errno);
            return std::nullopt;
        }
        return replaced;
    });
    quota_.reset();
    return stored;
}

}  // namespace ravizo::engine
