/*
 * Tests zipFiles and unzipTo against minizip, the unzip and zip programs and Python's zipfile.
 * zipFiles stores each given file under its path relative to a base folder, with backslashes and
 * its modification time, and fails without touching an existing archive. unzipTo recreates the
 * tree below a destination it creates, restores times, reads unflagged names as code page 936,
 * skips entries that would land outside and keeps an older file when an entry is damaged. A
 * fixture writes a sample tree with fixed times; helpers list entries, forge archives, list
 * folders and run outside tools.
 */
#include "client/util/zip_archive.h"

#include <unzip.h>
#include <zip.h>

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <filesystem>
#include <random>

#include "client/util/paths.h"
#include "file_times.h"
#include "qt_gtest.h"
#include "support/temp_dir.h"

namespace ravizo::client {
namespace {

using ravizo::testing::modified;
using ravizo::testing::readFile;
using ravizo::testing::setModified;
using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

// One archive entry as read back: its name decoded from the raw bytes as UTF-8, and its
// compression method.
struct Entry {
    QString name;
    int method;
};

// Entries of an archive as minizip reads them, in archive order.
std::vector<Entry> listEntries(const std::string& archive) {
    std::vector<Entry> out;
    unzFile zip = unzOpen64(archive.c_str());
    // An archive that will not open yields no entries, which the size checks then report.
    if (!zip) return out;
    for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK; rc = unzGoToNextFile(zip)) {
        unz_file_info64 info{};
        char name[1024];
        unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0);
        // The name length minizip reports is used rather than searching for the end of the text.
        out.push_back(
            {QString::fromUtf8(name, qsizetype(info.size_filename)), int(info.compression_method)});
    }
    unzClose(zip);
    return out;
}

// An archive with exactly these entry names, as a hostile sender could make it.
void writeRawArchive(const std::string& archive,
                     const std::vector<std::pair<std::string, std::string>>& entries) {
    // APPEND_STATUS_CREATE starts a new file; names go in unchanged, with no checks, deflated at
    // level 6.
    zipFile zip = zipOpen64(archive.c_str(), APPEND_STATUS_CREATE);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, data] : entries) {
        zip_fileinfo info{};
        ASSERT_EQ(zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                        Z_DEFLATED, 6, 0),
                  ZIP_OK);
        zipWriteInFileInZip(zip, data.data(), unsigned(data.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
}

// Every path below `root`, relative to it, sorted.
QStringList tree(const std::string& root) {
    QStringList out;
    const QString base = QString::fromStdString(root);
    // Hidden and system entries are included so nothing unzipTo writes is missed; each path then
    // loses the root and the separator after it, leaving a relative path with '/'.
    QDirIterator it(base, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next().mid(base.size() + 1);
    // Sorted so the comparison does not depend on the order the file system lists entries in.
    out.sort();
    return out;
}

struct ToolRun {
    // -1 with empty output marks a tool that did not finish in time.
    int exitCode = -1;
    QString output;
};

ToolRun run(const QString& program, const QStringList& args, const std::string& cwd = {}) {
    QProcess process;
    if (!cwd.empty()) process.setWorkingDirectory(QString::fromStdString(cwd));
    // Merges standard error into the output, so failure messages show what the tool printed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // Waits up to 60000 ms, one minute; a timeout gives the default ToolRun, so the exit-code
    // checks fail.
    if (!process.waitForFinished(60000)) return {};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

// The tool macros hold paths; a test skips a tool whose path is not an executable file.
bool toolExists(const char* path) { return QFileInfo(QString::fromUtf8(path)).isExecutable(); }

QString client(const std::string& nativePath) {
    return toClientPath(QString::fromStdString(nativePath));
}

std::string randomBytes(std::size_t size) {
    // A fixed seed makes the data the same on every run; each byte is in the range 0 to 63.
    std::mt19937 rng(6);
    std::string out(size, '\0');
    for (char& c : out) c = char(rng() % 64);  // compressible, but not trivially
    return out;
}

// A save folder with sub-folders, Chinese names, an empty file and a file of several
// chunks, each with its own last-write time (even seconds: ZIP keeps two-second steps).
class SaveFolder : public ::testing::Test {
protected:
    void SetUp() override {
        for (const File& f : files_) {
            // Each file is written before its time is set, since writing would move the time
            // again.
            writeFile(dir_ / ("Game/" + f.path), f.data);
            setModified(dir_ / ("Game/" + f.path), f.time);
        }
    }
    QStringList clientPaths() const {
        QStringList out;
        // In files_ order, which becomes the order of the archive's entries.
        for (const File& f : files_) out << client(dir_ / ("Game/" + f.path));
        return out;
    }
    void expectRestored(const std::string& folder) const {
        for (const File& f : files_) {
            SCOPED_TRACE(f.path);
            EXPECT_EQ(readFile(folder + "/" + f.path), f.data);
            // Times compare equal only if the archive kept them to the second.
            EXPECT_EQ(modified(folder + "/" + f.path), f.time);
        }
    }

    struct File {
        std::string path, data;
        QDateTime time;
    };
    TempDir dir_;
    // big.bin is 3 * 1024 * 1024 + 17 = 3145745 bytes; empty.sav checks a zero-length entry.
    const std::vector<File> files_ = {
        {"top.cfg", "level=3\n", QDateTime(QDate(2009, 6, 15), QTime(13, 45, 22))},
        {"save/a.sav", "slot a", QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))},
        {"存档/进度 1.dat", "第一关", QDateTime(QDate(2024, 2, 29), QTime(8, 0, 0))},
        {"deep/er/big.bin", randomBytes(3 * 1024 * 1024 + 17),
         QDateTime(QDate(2016, 10, 1), QTime(0, 0, 2))},
        {"save/empty.sav", "", QDateTime(QDate(2001, 1, 1), QTime(12, 0, 0))},
    };
};

TEST_F(SaveFolder, RoundTripKeepsNamesTreeContentsAndTimes) {
    const std::string archive = dir_ / "SaveTmp.zip";
    ASSERT_TRUE(zipFiles(client(dir_ / "Game"), clientPaths(), client(archive)));

    const std::vector<Entry> entries = listEntries(archive);
    // Entry names are relative to the base, use backslashes, and follow the order of the files
    // given.
    const QStringList expected = {"top.cfg", "save\\a.sav", "存档\\进度 1.dat", "deep\\er\\big.bin",
                                  "save\\empty.sav"};
    ASSERT_EQ(entries.size(), std::size_t(expected.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, expected[qsizetype(i)]);
        // Every entry is deflated, the empty file included.
        EXPECT_EQ(entries[i].method, Z_DEFLATED);
    }

    // Into a folder that does not exist yet, given with a trailing separator.
    ASSERT_TRUE(unzipTo(client(dir_ / "restore/here") + "\\", client(archive)));
    expectRestored(dir_ / "restore/here");
    // The full tree shows that the missing folders were made and nothing else was written.
    EXPECT_EQ(tree(dir_ / "restore"),
              QStringList({"here", "here/deep", "here/deep/er", "here/deep/er/big.bin", "here/save",
                           "here/save/a.sav", "here/save/empty.sav", "here/top.cfg", "here/存档",
                           "here/存档/进度 1.dat"}));

    // A base given with its trailing separator names the entries the same way.
    ASSERT_TRUE(zipFiles(client(dir_ / "Game") + "\\", clientPaths(), client(dir_ / "b.zip")));
    // Entry 1 is save/a.sav, and its name matches the one made from the base without a separator.
    EXPECT_EQ(listEntries(dir_ / "b.zip")[1].name, "save\\a.sav");
}

TEST_F(SaveFolder, OurArchivePassesOtherReaders) {
    const std::string archive = dir_ / "SaveTmp.zip";
    ASSERT_TRUE(zipFiles(client(dir_ / "Game"), clientPaths(), client(archive)));
    if (toolExists(UNZIP_TOOL)) {
        const ToolRun test = run(UNZIP_TOOL, {"-t", QString::fromStdString(archive)});
        EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();
        EXPECT_TRUE(test.output.contains("No errors detected")) << test.output.toStdString();
        const ToolRun list = run(UNZIP_TOOL, {"-l", QString::fromStdString(archive)});
        EXPECT_EQ(list.exitCode, 0) << list.output.toStdString();
        // The unzip listing shows minutes, so only top.cfg's date and minute are checked.
        EXPECT_TRUE(list.output.contains("2009-06-15 13:45")) << list.output.toStdString();
        EXPECT_TRUE(list.output.contains("5 files")) << list.output.toStdString();
    }
    if (toolExists(PYTHON_TOOL)) {
        // The C++ escape puts two backslashes in the script, which Python reads as one, matching
        // the stored name; testzip checks every entry's data.
        const ToolRun py = run(PYTHON_TOOL, {"-c",
                                             "import sys, zipfile\n"
                                             "z = zipfile.ZipFile(sys.argv[1])\n"
                                             "assert z.testzip() is None\n"
                                             "i = z.getinfo('存档\\\\进度 1.dat')\n"
                                             "assert i.date_time == (2024, 2, 29, 8, 0, 0), i\n"
                                             "assert z.read(i).decode() == '第一关'\n"
                                             "print('checked', len(z.namelist()))\n",
                                             QString::fromStdString(archive)});
        EXPECT_EQ(py.exitCode, 0) << py.output.toStdString();
        EXPECT_TRUE(py.output.contains("checked 5")) << py.output.toStdString();
    }
    // Skipped only when neither tool exists; otherwise the checks above have already run.
    if (!toolExists(UNZIP_TOOL) && !toolExists(PYTHON_TOOL)) GTEST_SKIP() << "no unzip, no python3";
}

TEST_F(SaveFolder, ArchivesOfInfoZipUnpack) {
    if (!toolExists(ZIP_TOOL)) GTEST_SKIP() << "zip is not installed";
    // -r recurses, -q keeps quiet, -X leaves out extra file attributes, and running in Game makes
    // the names relative to it.
    const ToolRun zip =
        run(ZIP_TOOL, {"-r", "-q", "-X", QString::fromStdString(dir_ / "info.zip"), "."},
            dir_ / "Game");
    ASSERT_EQ(zip.exitCode, 0) << zip.output.toStdString();
    // Info-ZIP writes '/' separators, and the destination is given without a trailing separator.
    ASSERT_TRUE(unzipTo(client(dir_ / "out"), client(dir_ / "info.zip")));
    expectRestored(dir_ / "out");
}

TEST(UnzipTo, ArchivesOfPythonZipfileUnpack) {
    if (!toolExists(PYTHON_TOOL)) GTEST_SKIP() << "python3 is not installed";
    TempDir dir;
    // Python writes '/' separators, a folder entry ending in '/', and even-second times.
    const ToolRun py =
        run(PYTHON_TOOL,
            {"-c",
             "import sys, zipfile\n"
             "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
             "    z.writestr(zipfile.ZipInfo('关卡/第2关.sav', (2010, 1, 2, 3, 4, 6)), 'two')\n"
             "    z.writestr(zipfile.ZipInfo('empty dir/', (2010, 1, 2, 3, 4, 6)), '')\n"
             "    z.writestr(zipfile.ZipInfo('plain.txt', (2020, 5, 6, 7, 8, 10)), 'x' * 100000)\n",
             QString::fromStdString(dir / "py.zip")});
    ASSERT_EQ(py.exitCode, 0) << py.output.toStdString();
    ASSERT_TRUE(unzipTo(client(dir / "out"), client(dir / "py.zip")));
    EXPECT_EQ(readFile(dir / "out/关卡/第2关.sav"), "two");
    EXPECT_EQ(modified(dir / "out/关卡/第2关.sav"), QDateTime(QDate(2010, 1, 2), QTime(3, 4, 6)));
    EXPECT_EQ(readFile(dir / "out/plain.txt"), std::string(100000, 'x'));
    // The folder entry becomes an empty folder rather than a file.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "out/empty dir"));
}

// Made by fixtures/make_cp936_zip.py the way Chinese Windows PCs name entries: code page
// 936 bytes without the UTF-8 flag, one of them with 0x5C ("\\") as a trailing byte, beside
// an entry flagged as UTF-8.
TEST(UnzipTo, NamesWithoutTheUtf8FlagReadAsCodePage936) {
    TempDir dir;
    ASSERT_TRUE(unzipTo(client(dir / "out"), client(std::string(FIXTURES) + "/cp936_names.zip")));
    // Only these five paths appear, so the 0x5C trailing byte did not split a name into an extra
    // folder.
    EXPECT_EQ(tree(dir / "out"), QStringList({"readme.txt", "存档", "存档/utf8名.txt",
                                              "存档/孿生.sav", "存档/第1关.sav"}));
    EXPECT_EQ(readFile(dir / "out/存档/第1关.sav"), "level one");
    EXPECT_EQ(readFile(dir / "out/存档/孿生.sav"), "twin");
    EXPECT_EQ(readFile(dir / "out/存档/utf8名.txt"), "flagged as UTF-8");

    // Names this client writes carry the flag and come back as they were.
    writeFile(dir / "in/存档/孿生.sav", "again");
    ASSERT_TRUE(zipFiles(client(dir / "in"), {client(dir / "in/存档/孿生.sav")},
                         client(dir / "again.zip")));
    ASSERT_TRUE(unzipTo(client(dir / "back"), client(dir / "again.zip")));
    EXPECT_EQ(readFile(dir / "back/存档/孿生.sav"), "again");
}

TEST(UnzipTo, EntriesThatWouldLeaveTheDestinationAreSkipped) {
    TempDir dir;
    const std::string archive = dir / "slip.zip";
    const std::string absolute = dir / "outside/abs.txt";
    // Climbs with '/' and '\', climbs behind a sub-folder, an absolute native path, a rooted name,
    // drive-letter names with and without a separator, and a bare '..'; only ok/fine.txt stays
    // inside.
    writeRawArchive(archive, {{"../evil1.txt", "x"},
                              {"..\\evil2.txt", "x"},
                              {"sub/../../evil3.txt", "x"},
                              {"sub\\..\\..\\..\\evil4.txt", "x"},
                              {absolute, "x"},
                              {"\\rooted.txt", "x"},
                              {"C:\\evil5.txt", "x"},
                              {"C:evil6.txt", "x"},
                              {"..", "x"},
                              {"ok/fine.txt", "fine"}});
    // Skipped entries do not make the call fail.
    ASSERT_TRUE(unzipTo(client(dir / "dest/inner"), client(archive)));
    // Listing the whole temporary folder shows that no file landed beside dest, above it or in
    // outside.
    EXPECT_EQ(tree(dir.path()), QStringList({"dest", "dest/inner", "dest/inner/ok",
                                             "dest/inner/ok/fine.txt", "slip.zip"}));
    EXPECT_EQ(readFile(dir / "dest/inner/ok/fine.txt"), "fine");
}

TEST(UnzipTo, ADamagedEntryLeavesThePreviousFileAndNoPartialOne) {
    TempDir dir;
    writeFile(dir / "src/bad.txt", std::string(200000, 'n'));
    writeFile(dir / "src/good.txt", "new good");
    const std::string archive = dir / "a.zip";
    ASSERT_TRUE(zipFiles(client(dir / "src"),
                         {client(dir / "src/bad.txt"), client(dir / "src/good.txt")},
                         client(archive)));
    // Spoil the first entry's compressed data (local header: 30 bytes, name, extra field).
    std::string bytes = readFile(archive);
    // Reads a little-endian 16-bit value at a byte offset.
    const auto le16 = [&](std::size_t at) {
        return std::size_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
    };
    // In a ZIP local header the name length sits at offset 26 and the extra-field length at 28;
    // the first entry, bad.txt, has its compressed data after the 30 bytes, the name and the extra
    // field.
    const std::size_t data = 30 + le16(26) + le16(28);
    // Flips bytes 10 to 39 of that data by XOR with 0x5A.
    for (std::size_t i = data + 10; i < data + 40; ++i) bytes[i] = char(bytes[i] ^ 0x5A);
    writeFile(archive, bytes);

    writeFile(dir / "dest/bad.txt", "old bad");
    writeFile(dir / "dest/good.txt", "old good");
    // A damaged entry does not fail the whole call; the next entry is still extracted.
    ASSERT_TRUE(unzipTo(client(dir / "dest"), client(archive)));
    EXPECT_EQ(readFile(dir / "dest/bad.txt"), "old bad");
    EXPECT_EQ(readFile(dir / "dest/good.txt"), "new good");
    // No temporary or partial file is left beside the two.
    EXPECT_EQ(tree(dir / "dest"), QStringList({"bad.txt", "good.txt"}));
}

TEST(ZipFiles, FailuresLeaveNoArchiveAndKeepAnOldOne) {
    TempDir dir;
    writeFile(dir / "Game/a.sav", "a");
    writeFile(dir / "Other/b.sav", "b");
    writeFile(dir / "SaveTmp.zip", "previous archive");
    const QString base = client(dir / "Game"), a = client(dir / "Game/a.sav");
    // Each case breaks one rule: a file that does not exist, a file outside the base, a name that
    // climbs out with '..', and an archive in a folder that does not exist.
    struct Case {
        const char* what;
        QStringList files;
        QString archive;
    } cases[] = {
        {"missing file", {a, client(dir / "Game/missing.sav")}, client(dir / "SaveTmp.zip")},
        {"file outside the base", {a, client(dir / "Other/b.sav")}, client(dir / "SaveTmp.zip")},
        {"name climbing out", {base + "\\..\\Other\\b.sav"}, client(dir / "SaveTmp.zip")},
        {"archive folder missing", {a}, client(dir / "nofolder/SaveTmp.zip")},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(zipFiles(base, c.files, c.archive)) << c.what;
        EXPECT_EQ(readFile(dir / "SaveTmp.zip"), "previous archive") << c.what;
        // The unchanged tree shows that no new archive, temporary file or folder was created.
        EXPECT_EQ(tree(dir.path()),
                  QStringList({"Game", "Game/a.sav", "Other", "Other/b.sav", "SaveTmp.zip"}))
            << c.what;
    }
}

TEST(UnzipTo, ArchivesThatCannotBeOpenedFail) {
    TempDir dir;
    writeFile(dir / "notzip.zip", "PK but not really a zip file at all");
    // A missing archive and a file that is not a ZIP both make unzipTo fail.
    EXPECT_FALSE(unzipTo(client(dir / "out"), client(dir / "missing.zip")));
    EXPECT_FALSE(unzipTo(client(dir / "out"), client(dir / "notzip.zip")));
}

}  // namespace
}  // namespace ravizo::client
