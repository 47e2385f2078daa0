// The file-system side of the transfer conversations: where a name from the network may
// land, what a download sends, and the two ends of a file on the move.
//
// Every path and name from the network stays inside the user's folder it is joined to, and
// no symbolic link is followed out of that folder (into another user's, say). Received files
// appear only whole: they are written beside their target and renamed over it when their end
// frame arrives.
// A file that one conversation is sending is not replaced by an upload at the same moment;
// that upload's file is dropped.
//
// Thread-safe: the shared state is the set of files being sent, guarded by a mutex in the
// .cpp, and the quota ledgers (quota.h). Each object belongs to one worker.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_io.h"
#include "common/frames.h"
#include "engine/engine.h"
#include "engine/quota.h"

namespace ravizo::engine {

// `folder` (ending in "\") joined with `relative`, or nullopt when the result would leave
// the folder or a link along it leads out of it.
std::optional<std::string> pathInside(std::string_view folder, std::string_view relative);

// One file of a download: its name in the list text and where it is read from.
struct SendItem {
    std::string name;  // relative to the folder shown, "\"-separated
    std::string path;  // storage path
};

// The files a download sends, in order: for each element of `selection` ("*" after each),
// the file it names, or every file below the folder it names, the files of a folder before
// its subfolders, names in byte order. Elements that would leave `shownFolder` or name
// nothing that exists are skipped, and so are entries that are neither files nor folders,
// links to folders, and names the list text cannot carry.
// `refused` (when given) hears each element skipped for leaving the folder. Nullopt when the
// download would be more than kMaxListElements files, or when the folders to walk hold more
// than kMaxWalkedEntries entries: such a download is refused, not cut short.
inline constexpr std::size_t kMaxWalkedEntries = 20000;
std::optional<std::vector<SendItem>> buildSendList(
    std::string_view diskFolder, std::string_view shownFolder, std::string_view selection,
    const std::function<void(std::string_view element)>& refused = {});

// A file being sent. Holding it open keeps uploads from replacing the file.
class OutgoingFile {
public:
    OutgoingFile();
    ~OutgoingFile();
    OutgoingFile(const OutgoingFile&) = delete;
    OutgoingFile& operator=(const OutgoingFile&) = delete;

    // False when the file cannot be read or leads out of `within` (the user's folder it was
    // named in); it then sends as empty.
    bool open(std::string_view within, const std::string& path);
    frames::ChunkReader& chunks() { return chunks_; }

private:
    FileReader file_;
    bool registered_ = false;
    frames::ChunkReader chunks_;
};

// Empties the engine's staging folder (what a killed engine left there) and makes sure it
// exists. False when it cannot be made.
bool resetStagingFolder(const Engine& engine);

// A file being received. Not copyable; destroying it uncommitted leaves the target as it
// was, no temporary file behind and its bytes back in the account's quota ledger. One that
// is never opened takes bytes in and keeps none: what a refused name gets.
class IncomingFile {
public:
    IncomingFile() = default;
    IncomingFile(const IncomingFile&) = delete;
    IncomingFile& operator=(const IncomingFile&) = delete;

    // Starts a temporary file for `path` in the staging folder, its bytes taken from
    // `quota` (the ledger of the user whose folder `path` is in). False when that is
    // impossible; the file can then store nothing.
    bool open(const Engine& engine, const std::string& path, QuotaAccount& quota);
    bool opened() const { return opened_; }
    // Takes `bytes` more from the quota for the data about to be written. False when they
    // would pass it; the file is then dropped. Always true for a file never opened.
    bool reserve(std::uint64_t bytes);
    // False when the bytes will not be stored: not reserved, or the write failed. The file
    // is then dropped and later writes fail too. Always true for a file never opened.
    bool write(std::string_view bytes);
    // Puts the received file in place of the target, unless a conversation is sending the
    // target right now or a write failed; the ledger gets the old file's bytes back. False
    // when nothing was stored; failure() then says why, for the operator's log.
    bool commit();
    const std::string& failure() const { return failure_; }

    // Size of the regular file at the target when the file was opened (0 for none).
    std::uint64_t replacedSize() const { return replacedSize_; }
    std::uint64_t size() const { return size_; }

private:
    void drop();

    TempFileWriter writer_;
    std::optional<QuotaReservation> quota_;
    std::string target_;  // native path
    std::uint64_t replacedSize_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t reserved_ = 0;
    bool opened_ = false;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace ravizo::engine
