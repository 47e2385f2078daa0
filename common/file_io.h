// Whole-file and streamed reads, crash-safe replacement of a file, and an exclusive per-file
// write lock that holds across threads and processes. Thread-safe; every function stands
// alone, and each object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ravizo {

// The whole file, or nullopt when it cannot be opened (absent, a folder, no access).
std::optional<std::string> readWholeFile(const std::string& nativePath);

// Creates the file holding `bytes` only when nothing stands at the path yet; the file appears
// whole or not at all. False when something was there already or the file cannot be made.
bool createFileIfAbsent(const std::string& nativePath, std::string_view bytes);

// Which file a path names, independent of the path: equal for two paths (links, renames)
// that reach the same file.
struct FileId {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    auto operator<=>(const FileId&) const = default;
};

// The file standing at the path (links followed), or nullopt when there is none.
std::optional<FileId> fileId(const std::string& nativePath);

// A regular file opened for sequential reading; others may read and replace it meanwhile.
// Not copyable; closes on destruction.
class FileReader {
public:
    FileReader() = default;
    ~FileReader();
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    FileReader(FileReader&& other) noexcept;
    FileReader& operator=(FileReader&& other) noexcept;

    // False when the path is not a regular file that can be read. Never blocks on special
    // files (pipes, devices).
    bool open(const std::string& nativePath);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Up to `size` bytes: the count read, 0 at the end of the file, -1 on a read error.
    long long read(char* buffer, std::size_t size);
    // The opened file's identity.
    FileId id() const { return id_; }

private:
    int fd_ = -1;
    FileId id_;
};

// Writes a file's new contents beside it under a temporary name and renames it over the
// original only when complete, so readers and a crash see either the old or the new file.
// Not copyable; destroying an uncommitted writer removes its temporary file.
class TempFileWriter {
public:
    TempFileWriter() = default;
    ~TempFileWriter();
    TempFileWriter(const TempFileWriter&) = delete;
    TempFileWriter& operator=(const TempFileWriter&) = delete;
    TempFileWriter(TempFileWriter&& other) noexcept;
    TempFileWriter& operator=(TempFileWriter&& other) noexcept;

    // Creates the temporary file in the target's folder, or in `tempFolder` (on the same
    // file system) when given. False when that is not possible.
    bool open(const std::string& targetNativePath, const std::string& tempFolder = {});
    bool isOpen() const { return fd_ >= 0; }
    // Appends bytes; a failed write makes commit() fail.
    bool write(std::string_view bytes);
    // Flushes (fsync when `sync`), then renames over the target. False leaves the target as
    // it was and removes the temporary file.
    bool commit(bool sync);
    // Drops the temporary file; the target stays as it was.
    void abort();
    // Where the contents are written until commit() renames them into place ("" when closed).
    const std::string& temporaryPath() const { return temp_; }

private:
    int fd_ = -1;
    bool failed_ = false;
    std::string target_;
    std::string temp_;
};

// Holds an exclusive lock on a file path for its lifetime. It locks the file that stands at
// the path when the lock is granted, so writers that replace the file by rename still
// exclude each other. `create` makes an empty file when none exists.
class FileWriteLock {
public:
    explicit FileWriteLock(const std::string& nativePath, bool create = true);
    ~FileWriteLock();
    FileWriteLock(const FileWriteLock&) = delete;
    FileWriteLock& operator=(const FileWriteLock&) = delete;

    bool locked() const { return fd_ >= 0; }
    // Current contents of the locked file ("" when empty).
    std::string read() const;

private:
    int fd_ = -1;
};

}  // namespace ravizo
