// The progress line of a transfer on standard error: bytes moved, the current file of all
// files and the average speed since the start, as the client's progress window shows them.
// It appears only on a terminal, only once the transfer has run for a second, and is
// redrawn at most five times a second. UI thread only.
#pragma once

#include <QElapsedTimer>
#include <QString>
#include <cstdio>

namespace ravizo::cli {

// "12.5 MiB  3/40 files  8.25 MB/s" (MB/s as the progress window counts it: MiB per second).
QString formatProgress(qint64 bytes, int file, int files, qint64 elapsedMs);

class ProgressLine {
public:
    // Draws on `out` when `enabled` (standard error is a terminal and not --quiet).
    ProgressLine(bool enabled, FILE* out = stderr);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // Starts the clock of the speed.
    void start();
    // Bytes moved so far, and the current file (1-based) of all files.
    void update(qint64 bytes, int file, int files);
    // Ends the line (a final draw, then a line break) when it was drawn at all.
    void finish();

private:
    void draw();

    const bool enabled_;
    FILE* const out_;
    QElapsedTimer clock_;
    qint64 lastDrawMs_ = -1;
    qint64 bytes_ = 0;
    int file_ = 0;
    int files_ = 0;
    int width_ = 0;  // characters of the last line drawn
};

// True when standard error is a terminal.
bool stderrIsTerminal();

}  // namespace ravizo::cli
