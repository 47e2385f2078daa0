/*
 * Draws a one-line bar on standard error. Progress draws only on a terminal, only after a quiet
 * first second, and at most once every 100 ms. The static render builds the line's text and needs
 * no terminal. finish, also run by the destructor, clears the line so later output starts on a
 * clean row.
 */
#include "admin/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace ravizo::admin {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::size_t terminalWidth() {
    winsize size{};
    // Falls back to 80 columns when standard error reports no size, or fewer than 20 columns.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    return 80;
}

// Columns a character takes on a terminal: two for the wide East Asian ranges (guests'
// names in a café are often Chinese), one otherwise.
std::size_t columnsOf(char32_t c) {
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                      (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The longest start of UTF-8 `text` that fits in `columns`, never cut inside a character.
std::string_view fitColumns(std::string_view text, std::size_t columns) {
    std::size_t used = 0, i = 0;
    while (i < text.size()) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte alone, and the continuation bytes are not checked; a
        // stray continuation byte counts as a one-column character.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        // The walk stops at a character cut off by the end of the text, or at one that would
        // overflow. Example: with 3 columns, "ab" followed by a two-column character such as
        // U+4E2D gives "ab".
        if (used + columnsOf(c) > columns || i + length > text.size()) break;
        used += columnsOf(c);
        i += length;
    }
    return text.substr(0, i);
}

}  // namespace

Progress::Progress(std::string_view label, std::size_t total)
    : label_(label), total_(total), enabled_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { finish(); }

std::string Progress::render(std::string_view label, std::size_t done, std::size_t total,
                             std::string_view item, std::size_t width) {
    if (done > total) done = total;
    // A total of 0 counts as complete. Example: 3 of 4 at width 80 gives 75% and 22 of 30 bar
    // cells (90 / 4, rounded down).
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    char counts[64];
    std::snprintf(counts, sizeof counts, " %3d%% %zu/%zu ", percent, done, total);
    std::string out(label);
    out += " [";
    const std::size_t barWidth = width >= 60 ? 30 : 10;
    const std::size_t filled = total == 0 ? barWidth : done * barWidth / total;
    out.append(filled, '#');
    out.append(barWidth - filled, '.');
    out += "]";
    out += counts;
    // The item gets the width that remains, less one column. "checking" with the 3-of-4 counts
    // takes 50 bytes, which leaves 29 columns at width 80.
    if (out.size() < width) out += fitColumns(item, width - out.size() - 1);
    return out;
}

void Progress::update(std::size_t done, std::string_view item) {
    if (!enabled_) return;
    const auto now = Clock::now();
    // lastDraw_ starts at the clock's epoch, so the redraw interval never holds back the first
    // draw after the quiet second.
    if (now - start_ < kQuietStart || now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
    // \r returns to the start of the line and \033[K clears the rest of it, so a shorter new line
    // leaves no tail of the old one.
    std::fprintf(stderr, "\r\033[K%s", render(label_, done, total_, item, terminalWidth()).c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish() {
    if (!drawn_) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace ravizo::admin
