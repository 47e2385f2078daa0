// A progress bar on standard error for walks over the storage root. It shows only when
// standard error is a terminal and the walk has run for more than a second, and it erases
// itself when the walk ends, so output to files and pipes stays plain. One per walk, on
// the tool's one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace ravizo::admin {

class Progress {
public:
    // `total` steps, described by `label` ("measuring", "checking").
    Progress(std::string_view label, std::size_t total);
    ~Progress();  // finish()
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // For walks that learn their length as they go.
    void setTotal(std::size_t total) { total_ = total; }
    // `done` of the total steps are behind us; `item` names the one just finished.
    void update(std::size_t done, std::string_view item = {});
    // Erases the bar, if it was drawn.
    void finish();

    // The bar as drawn for `done` of `total`, `width` columns wide in all.
    static std::string render(std::string_view label, std::size_t done, std::size_t total,
                              std::string_view item, std::size_t width);

private:
    using Clock = std::chrono::steady_clock;

    std::string label_;
    std::size_t total_;
    bool enabled_;  // standard error is a terminal
    bool drawn_ = false;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDraw_{};
};

}  // namespace ravizo::admin
