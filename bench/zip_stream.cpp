// zipFiles / unzipTo on one large save file: throughput and the process's peak memory,
// which stays near its start-up size because both directions stream in chunks.
//
//   zip_stream [--megabytes N] [--folder DIR]
#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <cstring>
#include <random>

#include "client/util/paths.h"
#include "client/util/zip_archive.h"

namespace {

// ru_maxrss is the process's peak resident size, in kilobytes on Linux, a high-water mark, so the
// reading after both steps can only be at or above the one before.
long peakKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Half random bytes, half runs: deflate has work to do but cannot skip it.
bool writeSaveFile(const QString& path, qint64 megabytes) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return false;
    // A fixed seed gives the same file on every run; the one 1 MiB chunk is refilled for each
    // mebibyte, so a larger file costs no more memory to write.
    std::mt19937 rng(11437);
    QByteArray chunk(1024 * 1024, '\0');
    for (qint64 i = 0; i < megabytes; ++i) {
        // Blocks of 4096 bytes alternate: even blocks cycle through the letters a to g, odd blocks
        // take random bytes.
        for (qsizetype j = 0; j < chunk.size(); ++j)
            chunk[j] = (j / 4096) % 2 ? char(rng()) : char('a' + j % 7);
        if (out.write(chunk) != chunk.size()) return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    qint64 megabytes = 512;
    QString folder = QDir::tempPath();
    // Options come in pairs; an unknown flag, or a trailing one without a value, is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--megabytes")) megabytes = std::atoll(argv[i + 1]);
        if (!std::strcmp(argv[i], "--folder")) folder = QString::fromLocal8Bit(argv[i + 1]);
    }
    QTemporaryDir dir(folder + "/zip_stream-XXXXXX");
    if (!dir.isValid() || !QDir().mkpath(dir.filePath("Game/save"))) return 1;
    const QString save = dir.filePath("Game/save/big.sav");
    if (!writeSaveFile(save, megabytes)) return 1;
    // Taken after the save file is written, so this peak covers set-up only, not zipping or
    // unzipping.
    const long before = peakKilobytes();

    const QString game = ravizo::client::toClientPath(dir.filePath("Game"));
    const QString archive = ravizo::client::toClientPath(dir.filePath("SaveTmp.zip"));
    QElapsedTimer timer;
    timer.start();
    if (!ravizo::client::zipFiles(game, {ravizo::client::toClientPath(save)}, archive)) return 1;
    const double zipSeconds = timer.nsecsElapsed() / 1e9;
    timer.restart();
    if (!ravizo::client::unzipTo(ravizo::client::toClientPath(dir.filePath("Restore")), archive))
        return 1;
    const double unzipSeconds = timer.nsecsElapsed() / 1e9;

    const double archiveMb = QFileInfo(dir.filePath("SaveTmp.zip")).size() / 1048576.0;
    std::printf("file %lld MiB, archive %.1f MiB\n", static_cast<long long>(megabytes), archiveMb);
    // Both rates divide the uncompressed size, so zip and unzip are measured on the same bytes
    // whatever size the archive has.
    std::printf("ZipFiles  %6.2f s  %7.1f MiB/s\n", zipSeconds, megabytes / zipSeconds);
    std::printf("UnzipTo   %6.2f s  %7.1f MiB/s\n", unzipSeconds, megabytes / unzipSeconds);
    std::printf("peak RSS  %ld KiB before, %ld KiB after both\n", before, peakKilobytes());
    return 0;
}
