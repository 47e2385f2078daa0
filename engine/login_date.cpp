/*
 * Writes local dates as MM-DD-YYYY and turns such text back into day numbers whose differences are
 * ages in days. loginDayNumber checks the fixed layout and the ranges before counting, and neither
 * function keeps state.
 */
#include "engine/login_date.h"

#include <array>
#include <cstdio>

namespace ravizo::engine {

namespace {

constexpr std::array<int, 12> kMonthDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// The digits of date[from, from + count), or -1 when one is not a digit.
long digits(std::string_view date, std::size_t from, std::size_t count) {
    long value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        // The only caller has already checked that the string is exactly 10 long, so every index
        // read here is in range.
        if (date[i] < '0' || date[i] > '9') return -1;
        value = value * 10 + (date[i] - '0');
    }
    return value;
}

}  // namespace

std::string loginDate(std::time_t when) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &when);
#else
    localtime_r(&when, &local);
#endif
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year + 1900);
    return text;
}

std::string todayLoginDate() { return loginDate(std::time(nullptr)); }

std::optional<long> loginDayNumber(std::string_view date) {
    if (date.size() != 10 || date[2] != '-' || date[5] != '-') return std::nullopt;
    const long month = digits(date, 0, 2), day = digits(date, 3, 2), year = digits(date, 6, 4);
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return std::nullopt;
    // For 03-15-2024: 2024 * 365 + 15, plus 31 and 28 for January and February, gives 738834.
    long number = year * 365 + day;
    for (long m = 1; m < month; ++m) number += kMonthDays[m - 1];
    return number;
}

}  // namespace ravizo::engine
