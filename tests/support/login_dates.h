// Login dates for tests of the stale-account cleanup.
#pragma once

#include <array>
#include <ctime>
#include <string>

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

}  // namespace ravizo::testing
