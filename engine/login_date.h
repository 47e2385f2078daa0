// Login dates as the settings file keeps them under "USERLOGINTIME": local dates written
// MM-DD-YYYY, and the day numbers the stale-account cleanup compares. Stateless; any thread.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace ravizo::engine {

// The local date of `when` as MM-DD-YYYY.
std::string loginDate(std::time_t when);
std::string todayLoginDate();

// Year * 365 + day + the days of the months before, February always counting 28: no leap
// day is ever added, so 02-29 and 03-01 of a year share a number. Nullopt unless `date` is
// exactly MM-DD-YYYY with a month of 1 to 12 and a day of 1 to 31.
std::optional<long> loginDayNumber(std::string_view date);

}  // namespace ravizo::engine
