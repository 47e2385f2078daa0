/*
 * Packs files into a zip archive and unpacks one into a folder, using minizip. zipFiles writes
 * through ArchiveWriter, which fills a temporary file beside the target and renames it over the
 * target only after every entry was added. A failed pack therefore leaves any older archive in
 * place. unzipTo goes through the entries in archive order, and extractCurrent writes each one
 * through a TempFileWriter, decoding its name as UTF-8 or code page 936 and skipping names that
 * would leave the destination. Qt events run between entries and every 16 chunks.
 */
#include "client/util/zip_archive.h"

#include <iconv.h>
#include <unzip.h>
#include <zip.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTemporaryFile>
#include <filesystem>
#include <system_error>

#include "client/util/paths.h"
#include "common/file_io.h"
#include "common/paths.h"
#include "common/storage.h"

namespace ravizo::client {

namespace {

constexpr int kChunk = 256 * 1024;
constexpr int kChunksBetweenEvents = 16;  // 4 MiB
constexpr int kFastest = 1;
constexpr uLong kUtf8NamesFlag = 0x800;  // general purpose bit 11: names are UTF-8
// A name longer than this makes extractCurrent skip the entry.
constexpr uLong kMaxNameBytes = 4096;

void letEventsRun() {
    // The check lets packing and unpacking run without an application object.
    if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

QString folderPrefix(const QString& folder) {
    QString prefix = toClientPath(folder);
    // With the trailing separator, prefixes can be cut from file paths and joined to entry names
    // directly.
    if (!prefix.endsWith(u'\\')) prefix += u'\\';
    return prefix;
}

std::string fileSystemName(const QString& clientPath) {
    // encodeName gives the bytes of the path in the file system's encoding, as the C calls of
    // minizip and common/storage take them.
    return QFile::encodeName(toNativePath(clientPath)).toStdString();
}

// A relative name that stays below the folder it is joined to.
bool isSafeEntryName(const QString& name) {
    // Leading slashes of either kind are refused here; staysInside judges the rest of the name.
    return !name.isEmpty() && !name.startsWith(u'\\') && !name.startsWith(u'/') &&
           ravizo::staysInside(name.toStdString());
}

bool isAscii(const QByteArray& bytes) {
    for (char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// DOS times cover 1980 to 2107 in steps of two seconds.
tm_zip toZipTime(const QDateTime& local) {
    QDateTime t = local;
    const QDateTime first(QDate(1980, 1, 1), QTime(0, 0));
    const QDateTime last(QDate(2107, 12, 31), QTime(23, 59, 58));
    // Invalid times and times outside the DOS range are clamped to the nearest end: a file dated
    // 1970 is stored as 1 January 1980.
    if (!t.isValid() || t < first) t = first;
    if (t > last) t = last;
    tm_zip z{};
    // The full year and a zero-based month are stored; fromZipTime adds the 1 back to the month.
    z.tm_year = static_cast<uInt>(t.date().year());
    z.tm_mon = static_cast<uInt>(t.date().month() - 1);
    z.tm_mday = static_cast<uInt>(t.date().day());
    z.tm_hour = static_cast<uInt>(t.time().hour());
    z.tm_min = static_cast<uInt>(t.time().minute());
    z.tm_sec = static_cast<uInt>(t.time().second());
    return z;
}

QDateTime fromZipTime(const tm_unz& z) {
    const QDate date(static_cast<int>(z.tm_year), static_cast<int>(z.tm_mon) + 1,
                     static_cast<int>(z.tm_mday));
    const QTime time(static_cast<int>(z.tm_hour), static_cast<int>(z.tm_min),
                     static_cast<int>(z.tm_sec));
    // The time is read as local time, as toZipTime took it from lastModified.
    return QDateTime(date, time);
}

void setFileTimes(const std::string& nativePath, const QDateTime& local) {
    if (!local.isValid()) return;
    QFile file(QFile::decodeName(nativePath.c_str()));
    // The file is opened only so QFile can set its times; a failure leaves the times as written.
    if (!file.open(QIODevice::ReadOnly)) return;
    file.setFileTime(local, QFileDevice::FileAccessTime);
    file.setFileTime(local, QFileDevice::FileModificationTime);
    file.setFileTime(local, QFileDevice::FileBirthTime);  // where the system allows it
}

// A new archive written beside its target and renamed over it by commit(); dropped
// (closed and removed) otherwise.
class ArchiveWriter {
public:
    explicit ArchiveWriter(const QString& clientTarget) : target_(toNativePath(clientTarget)) {}
    // A writer that was never committed closes the archive and removes the temporary file; after
    // commit zip_ is null and temp_ empty, so nothing happens.
    ~ArchiveWriter() {
        if (zip_) zipClose(zip_, nullptr);
        if (!temp_.isEmpty()) QFile::remove(temp_);
    }
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    bool open() {
        // The random suffix keeps concurrent writers apart, and placing the file beside the target
        // keeps the final rename on one file system, where rename works.
        QTemporaryFile reserve(target_ + QStringLiteral(".part-XXXXXX"));
        // The file is kept after close so zipOpen64 can open it by name; the destructor removes it
        // if commit does not happen.
        reserve.setAutoRemove(false);
        if (!reserve.open()) return false;
        temp_ = reserve.fileName();
        // Mode 0644 replaces the temporary file's owner-only mode, because the renamed archive
        // keeps these permissions.
        reserve.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadGroup | QFileDevice::ReadOther);
        reserve.close();
        // APPEND_STATUS_CREATE starts a new archive in the reserved empty file.
        zip_ = zipOpen64(QFile::encodeName(temp_).constData(), APPEND_STATUS_CREATE);
        return zip_ != nullptr;
    }

    zipFile handle() const { return zip_; }

    bool commit() {
        // zip_ is cleared even when closing fails, so the destructor does not close it again;
        // temp_ stays, so the broken file is removed.
        const bool closed = zipClose(zip_, nullptr) == ZIP_OK;
        zip_ = nullptr;
        if (!closed) return false;
        std::error_code ec;
        // rename replaces an existing target in one step, so readers see either the old archive or
        // the whole new one.
        std::filesystem::rename(QFile::encodeName(temp_).toStdString(),
                                QFile::encodeName(target_).toStdString(), ec);
        if (ec) return false;
        // Clearing temp_ leaves the destructor nothing to remove.
        temp_.clear();
        return true;
    }

private:
    QString target_;
    QString temp_;
    zipFile zip_ = nullptr;
};

bool addEntry(zipFile zip, const QString& name, QFile& in) {
    zip_fileinfo info{};
    info.tmz_date = toZipTime(QFileInfo(in).lastModified());
    const QByteArray nameBytes = name.toUtf8();
    // Zip64 is chosen per entry from the file's size when it is added; sizes of 0xFFFFFFFF bytes
    // and more need it.
    const int zip64 = in.size() >= 0xFFFFFFFFLL ? 1 : 0;
    // A raw deflate stream (-MAX_WBITS) at level 1. The UTF-8 flag is set only for names with a
    // byte of 0x80 or more.
    if (zipOpenNewFileInZip4_64(zip, nameBytes.constData(), &info, nullptr, 0, nullptr, 0, nullptr,
                                Z_DEFLATED, kFastest, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                Z_DEFAULT_STRATEGY, nullptr, 0, 0,
                                isAscii(nameBytes) ? 0 : kUtf8NamesFlag, zip64) != ZIP_OK)
        return false;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    bool ok = true;
    // chunks counts from 1, so events run after every 16th chunk of 256 KiB, which is every 4 MiB.
    for (int chunks = 1;; ++chunks) {
        const qint64 n = in.read(buffer.data(), kChunk);
        if (n <= 0) {
            // A read error (-1) fails the entry; 0 is the end of the file.
            ok = n == 0;
            break;
        }
        if (zipWriteInFileInZip(zip, buffer.constData(), static_cast<unsigned>(n)) != ZIP_OK) {
            ok = false;
            break;
        }
        if (chunks % kChunksBetweenEvents == 0) letEventsRun();
    }
    // The entry is closed in every case; the result needs the close and every read and write to
    // have succeeded.
    return zipCloseFileInZip(zip) == ZIP_OK && ok;
}

// Bytes in code page 936 (GBK) as text; null when they are not valid there.
QString fromCodePage936(const QByteArray& bytes) {
    // Converts code page 936 bytes to UTF-8; if iconv cannot open this pair the name is null and
    // the entry is skipped.
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) return {};
    QByteArray in = bytes;
    QByteArray out(in.size() * 3 / 2 + 4, Qt::Uninitialized);  // GBK: 2 bytes -> 3 in UTF-8
    char* from = in.data();
    char* to = out.data();
    std::size_t inLeft = static_cast<std::size_t>(in.size());
    std::size_t outLeft = static_cast<std::size_t>(out.size());
    // iconv returns -1 on an invalid or incomplete sequence or when the output runs out; each of
    // these gives null.
    const bool ok = iconv(cd, &from, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1);
    iconv_close(cd);
    // Input left unconverted also counts as failure.
    if (!ok || inLeft != 0) return {};
    return QString::fromUtf8(out.constData(), to - out.constData());
}

// Strict UTF-8 as text; null when the bytes are not valid UTF-8.
QString fromStrictUtf8(const QByteArray& bytes) {
    // Stateless, so each name is decoded on its own; hasError reports any invalid sequence that
    // would otherwise silently become U+FFFD.
    auto decode = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decode(bytes);
    return decode.hasError() ? QString() : text;
}

// An entry's name: UTF-8 when the archive says so. Without the flag, names are code page 936,
// which is how the café's Windows PCs and older servers name Chinese files; but Linux tools
// write UTF-8 without the flag, so a name that is valid UTF-8 (code page 936 names rarely
// are) reads as UTF-8. Null when the name is neither: the entry is skipped.
QString entryName(const QByteArray& raw, uLong flags) {
    // ASCII names read the same under both encodings, so they skip the checks.
    if (flags & kUtf8NamesFlag || isAscii(raw)) return QString::fromUtf8(raw);
    const QString utf8 = fromStrictUtf8(raw);
    // Strict UTF-8 is tried first, and code page 936 only when that fails.
    return utf8.isNull() ? fromCodePage936(raw) : utf8;
}

// Unpacks the archive's current entry below `prefix`; unusable entries are skipped.
void extractCurrent(unzFile zip, const QString& prefix) {
    unz_file_info64 info{};
    // The buffer holds one byte more than the limit; a longer name is cut in the copy but still
    // shows in size_filename, and the entry is skipped.
    char rawName[kMaxNameBytes + 1];
    if (unzGetCurrentFileInfo64(zip, &info, rawName, sizeof rawName, nullptr, 0, nullptr, 0) !=
            UNZ_OK ||
        info.size_filename > kMaxNameBytes)
        return;
    QString name = entryName(QByteArray(rawName, static_cast<qsizetype>(info.size_filename)),
                             info.flag);
    // isEmpty also covers the null name of an undecodable entry.
    if (name.isEmpty()) return;
    // Both kinds of separator become backslashes before the safety test and the folder test.
    name.replace(u'/', u'\\');
    if (!isSafeEntryName(name)) return;
    if (name.endsWith(u'\\')) {  // a folder entry
        ravizo::createFolders(fileSystemName(prefix + name));
        return;
    }
    const qsizetype cut = name.lastIndexOf(u'\\');
    // Parents are made for every file, since an archive need not contain folder entries.
    if (cut >= 0) ravizo::createFolders(fileSystemName(prefix + name.left(cut)));

    const std::string target = fileSystemName(prefix + name);
    ravizo::TempFileWriter out;
    if (!out.open(target)) return;
    // On failure nothing was written, and out is dropped without commit.
    if (unzOpenCurrentFile(zip) != UNZ_OK) return;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    bool ok = true;
    for (int chunks = 1;; ++chunks) {
        const int n = unzReadCurrentFile(zip, buffer.data(), kChunk);
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        if (!out.write({buffer.constData(), static_cast<std::size_t>(n)})) {
            ok = false;
            break;
        }
        if (chunks % kChunksBetweenEvents == 0) letEventsRun();
    }
    // Closing after the last byte checks the CRC.
    ok = unzCloseCurrentFile(zip) == UNZ_OK && ok;
    // Times are set only after commit, on the file at its final name; a failed entry is dropped
    // without commit.
    if (ok && out.commit(false)) setFileTimes(target, fromZipTime(info.tmu_date));
}

}  // namespace

bool zipFiles(const QString& base, const QStringList& files, const QString& archive) {
    // Names are stored relative to base with client separators: base C:\g and file C:\g\s\1.sav
    // store s\1.sav.
    const QString prefix = folderPrefix(base);
    ArchiveWriter writer(archive);
    if (!writer.open()) return false;
    for (const QString& file : files) {
        const QString path = toClientPath(file);
        // A file outside base, an unsafe name, or any failed open, read or write fails the whole
        // pack, and the writer then drops the temporary archive.
        if (!path.startsWith(prefix)) return false;
        const QString name = path.mid(prefix.size());
        if (!isSafeEntryName(name)) return false;
        QFile in(toNativePath(path));
        if (!in.open(QIODevice::ReadOnly) || !addEntry(writer.handle(), name, in)) return false;
        letEventsRun();
    }
    return writer.commit();
}

bool unzipTo(const QString& destination, const QString& archive) {
    unzFile zip = unzOpen64(fileSystemName(archive).c_str());
    if (!zip) return false;
    const QString prefix = folderPrefix(destination);
    // The destination is created first, so an archive without entries still leaves the folder.
    ravizo::createFolders(fileSystemName(prefix));
    int rc = unzGoToFirstFile(zip);
    // Skipped entries do not stop the loop; only failing to move to the next entry does.
    while (rc == UNZ_OK) {
        extractCurrent(zip, prefix);
        letEventsRun();
        rc = unzGoToNextFile(zip);
    }
    unzClose(zip);
    // True only when the loop reached the end of the list; entries that were skipped are not
    // reported.
    return rc == UNZ_END_OF_LIST_OF_FILE;
}

}  // namespace ravizo::client
