/*
 * Implements the file helpers on POSIX descriptors. New contents go first into a temporary file
 * named by temporaryPattern() and made by mkostemp(): createFileIfAbsent() publishes it with
 * link(), which never replaces, and TempFileWriter with rename(), which does. FileReader and
 * FileWriteLock each hold one open descriptor, the lock using flock() and retrying until the file
 * it holds is still the one at the path. Reads, writes and flock() repeat when interrupted
 * (EINTR).
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "common/file_io.h"

namespace ravizo {

namespace {

// Loops because write() may take only part of the buffer; any other error fails the whole call,
// with an unknown part already written.
bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads from the current offset until read() returns 0; an error other than EINTR also ends the
// loop, returning what was read so far.
std::string readFd(int fd) {
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

// The pattern mkostemp() fills in beside `path`: its name + ".part-XXXXXX", the name cut
// so that the whole stays within the 255 bytes a name may have here, or a target with a
// long name could be stored but never written.
std::string temporaryPattern(const std::string& path) {
    constexpr std::string_view kSuffix = ".part-XXXXXX";
    constexpr std::size_t kMaxName = 255;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string pattern = path;
    // A 250-byte name plus the 12-byte suffix makes 262, so the name is cut to 243 bytes and the
    // result is exactly 255. Without a "/" the whole path counts as the name.
    if (path.size() - nameStart + kSuffix.size() > kMaxName)
        pattern.resize(nameStart + kMaxName - kSuffix.size());
    pattern += kSuffix;
    return pattern;
}

}  // namespace

std::optional<std::string> readWholeFile(const std::string& nativePath) {
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // Opening a folder can succeed, so only this check turns it into nullopt.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out = readFd(fd);
    ::close(fd);
    return out;
}

bool createFileIfAbsent(const std::string& nativePath, std::string_view bytes) {
    std::string temp = temporaryPattern(nativePath);
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    // mkostemp() creates the file with mode 0600; this gives it the usual 0644.
    fchmod(fd, 0644);
    bool ok = writeAll(fd, bytes.data(), bytes.size()) && fsync(fd) == 0;
    // The descriptor is closed even when writing or fsync failed, and a failing close fails the
    // call too.
    ok = (::close(fd) == 0) && ok;
    // link() never replaces an existing file, so a racing creator or an old file wins.
    ok = ok && ::link(temp.c_str(), nativePath.c_str()) == 0;
    ::unlink(temp.c_str());
    return ok;
}

std::optional<FileId> fileId(const std::string& nativePath) {
    struct stat st {};
    if (::stat(nativePath.c_str(), &st) != 0) return std::nullopt;
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

FileReader::~FileReader() { close(); }

// fd_ already holds -1 from its initializer, so the close() in the move assignment does nothing
// here.
FileReader::FileReader(FileReader&& other) noexcept { *this = std::move(other); }

FileReader& FileReader::operator=(FileReader&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        id_ = other.id_;
    }
    return *this;
}

bool FileReader::open(const std::string& nativePath) {
    close();
    // O_NONBLOCK keeps open() from waiting for a writer on a pipe; it is a no-op on files.
    int fd = ::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    fd_ = fd;
    id_ = FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
}

void FileReader::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

long long FileReader::read(char* buffer, std::size_t size) {
    if (fd_ < 0) return -1;
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        return n;
    }
}

TempFileWriter::~TempFileWriter() { abort(); }

TempFileWriter::TempFileWriter(TempFileWriter&& other) noexcept { *this = std::move(other); }

TempFileWriter& TempFileWriter::operator=(TempFileWriter&& other) noexcept {
    if (this != &other) {
        abort();
        fd_ = std::exchange(other.fd_, -1);
        failed_ = other.failed_;
        target_ = std::move(other.target_);
        temp_ = std::move(other.temp_);
    }
    return *this;
}

bool TempFileWriter::open(const std::string& targetNativePath, const std::string& tempFolder) {
    abort();
    target_ = targetNativePath;
    // With a folder the pattern is "<tempFolder>/upload.part-XXXXXX"; otherwise the temporary file
    // sits beside the target.
    temp_ = temporaryPattern(tempFolder.empty() ? targetNativePath : tempFolder + "/upload");
    fd_ = mkostemp(temp_.data(), O_CLOEXEC);
    failed_ = fd_ < 0;
    if (fd_ < 0) {
        temp_.clear();
        return false;
    }
    // Keep the permissions of the file being replaced; new files get the usual 0644.
    struct stat st {};
    // stat() follows links, so the mode of the file a link reaches is copied, set-id and sticky
    // bits included.
    fchmod(fd_, ::stat(target_.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
    return true;
}

bool TempFileWriter::write(std::string_view bytes) {
    if (fd_ < 0 || failed_) return false;
    if (!writeAll(fd_, bytes.data(), bytes.size())) failed_ = true;
    return !failed_;
}

bool TempFileWriter::commit(bool sync) {
    if (fd_ < 0) return false;
    // Without `sync` the data may still be only in the page cache when the rename happens.
    bool ok = !failed_ && (!sync || fsync(fd_) == 0);
    ok = (::close(fd_) == 0) && ok;
    fd_ = -1;
    if (ok && ::rename(temp_.c_str(), target_.c_str()) == 0) {
        temp_.clear();
        return true;
    }
    const int error = errno;  // the caller's reason, not the clean-up's
    ::unlink(temp_.c_str());
    temp_.clear();
    errno = error;
    return false;
}

void TempFileWriter::abort() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    // Does nothing on a closed writer without a temporary path, so the destructor and open() can
    // call it at any time.
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

FileWriteLock::FileWriteLock(const std::string& nativePath, bool create) {
    // Each of up to 1000 rounds opens the path, waits for the exclusive flock() and keeps the
    // descriptor only if it still names the file at the path. If every round loses, or open() or
    // flock() fails, fd_ stays -1 and locked() is false.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int fd = ::open(nativePath.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0644);
        if (fd < 0) return;
        while (flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(fd);
                return;
            }
        }
        // The file may have been replaced while we waited; then lock the new one.
        struct stat held {}, current {};
        // A failing stat() (path removed meanwhile) also starts another round, which recreates the
        // file when `create` is set.
        if (fstat(fd, &held) == 0 && ::stat(nativePath.c_str(), &current) == 0 &&
            held.st_ino == current.st_ino && held.st_dev == current.st_dev) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

FileWriteLock::~FileWriteLock() {
    if (fd_ >= 0) ::close(fd_);
}

std::string FileWriteLock::read() const {
    if (fd_ < 0) return {};
    ::lseek(fd_, 0, SEEK_SET);
    return readFd(fd_);
}

}  // namespace ravizo
