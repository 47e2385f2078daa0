// Login dates for tests of the stale-account cleanup.
#pragma once

#include <array>
#include <chrono>
#include <ctime>
#include <string>
#include <thread>

namespace ravizo::testing {

// The local date `age` days before today by the cleanup's count (every year 365 days,
// February 28), walking back through the real calendar.
inline std::string dateAged(int age) {
    static constexpr std::array<int, 12> kBefore = {0,   31,  59,  90,  120, 151,
                                                    181, 212, 243, 273, 304, 334};
    auto number = [](const std::tm& t) { return (t.tm_year + 1900) * 365 + kBefore[t.tm_mon] + t.tm_mday; };
    std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    for (int back = 0;; ++back) {
        std::tm day = today;
        day.tm_mday -= back;
        day.tm_hour = 12;
        day.tm_isdst = -1;
        std::mktime(&day);
        if (number(today) - number(day) == age) {
            char text[16];
            std::strftime(text, sizeof text, "%m-%d-%Y", &day);
            return text;
        }
    }
}

// For a test of a few seconds that reads "today" more than once: when local midnight is
// less than `margin` away, waits until just after it, so that every reading sees one day.
inline void awayFromMidnight(std::chrono::seconds margin = std::chrono::seconds(120)) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const long left = 86400L - (local.tm_hour * 3600L + local.tm_min * 60L + local.tm_sec);
    if (left < margin.count()) std::this_thread::sleep_for(std::chrono::seconds(left + 1));
}

}  // namespace ravizo::testing
