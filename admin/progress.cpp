#include "admin/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "common/text.h"

namespace ravizo::admin {

namespace {

constexpr auto kQuietStart = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

std::size_t terminalWidth() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 20) return size.ws_col;
    return 80;
}

}  // namespace

Progress::Progress(std::string_view label, std::size_t total)
    : label_(label), total_(total), enabled_(isatty(STDERR_FILENO) == 1) {}

Progress::~Progress() { finish(); }

std::string Progress::render(std::string_view label, std::size_t done, std::size_t total,
                             std::string_view item, std::size_t width) {
    if (done > total) done = total;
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
    if (out.size() < width) out += utf8Prefix(item, width - out.size() - 1);
    return out;
}

void Progress::update(std::size_t done, std::string_view item) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < kQuietStart || now - lastDraw_ < kRedrawEvery) return;
    lastDraw_ = now;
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
