/*
 * Draws a transfer's progress as one line that is rewritten in place with "\r". update always
 * stores the latest counts, but it draws only once start has run, and only when enabled, after the
 * first 1000 ms and at least 200 ms after the last draw. finish, also called by the destructor,
 * draws once more and ends the line, but only if something was drawn. draw pads with blanks so a
 * shorter line fully covers a longer one.
 */
#include "cli/progress_line.h"

#include <unistd.h>

namespace ravizo::cli {

namespace {

constexpr qint64 kFirstDrawMs = 1000;
constexpr qint64 kRedrawMs = 200;

QString humanBytes(qint64 bytes) {
    constexpr double kKiB = 1024.0;
    // Example: 1536 bytes gives 1.5 KiB; GiB is the last unit, so even very large counts stay in
    // GiB.
    if (bytes < 1024) return QStringLiteral("%1 B").arg(bytes);
    double value = static_cast<double>(bytes) / kKiB;
    for (const char* unit : {"KiB", "MiB", "GiB"}) {
        if (value < kKiB || QLatin1String(unit) == QLatin1String("GiB")) {
            return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(unit));
        }
        value /= kKiB;
    }
    return {};
}

}  // namespace

QString formatProgress(qint64 bytes, int file, int files, qint64 elapsedMs) {
    // An elapsed time of 0 is taken as 1 ms to avoid dividing by zero. Example: 10485760 bytes in
    // 2000 ms gives "5.00 MB/s".
    const double seconds = static_cast<double>(elapsedMs > 0 ? elapsedMs : 1) / 1000.0;
    const double speed = static_cast<double>(bytes) / seconds / 1024.0 / 1024.0;
    return QStringLiteral("%1  %2/%3 files  %4 MB/s")
        .arg(humanBytes(bytes))
        .arg(file)
        .arg(files)
        .arg(speed, 0, 'f', 2);
}

bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

ProgressLine::ProgressLine(bool enabled, FILE* out) : enabled_(enabled), out_(out) {}

ProgressLine::~ProgressLine() { finish(); }

void ProgressLine::start() { clock_.start(); }

void ProgressLine::update(qint64 bytes, int file, int files) {
    bytes_ = bytes;
    file_ = file;
    files_ = files;
    if (!enabled_ || !clock_.isValid()) return;
    const qint64 now = clock_.elapsed();
    if (now < kFirstDrawMs) return;
    if (lastDrawMs_ >= 0 && now - lastDrawMs_ < kRedrawMs) return;
    lastDrawMs_ = now;
    draw();
}

void ProgressLine::finish() {
    // lastDrawMs_ stays -1 until the first draw, so a transfer shorter than a second ends without
    // any line.
    if (lastDrawMs_ < 0) return;
    draw();
    std::fputc('\n', out_);
    std::fflush(out_);
    lastDrawMs_ = -1;
}

void ProgressLine::draw() {
    const QByteArray line = formatProgress(bytes_, file_, files_, clock_.elapsed()).toUtf8();
    const int width = static_cast<int>(line.size());
    // Blanks over the rest of a longer line drawn before.
    std::fprintf(out_, "\r%s%*s", line.constData(), width_ > width ? width_ - width : 0, "");
    std::fflush(out_);
    width_ = width;
}

}  // namespace ravizo::cli
