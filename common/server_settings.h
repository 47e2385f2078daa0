// The server's settings file "Data\MavrelData.ini": its keys, the console's presets and
// the way the engine reads the values. Shared by the engine and the console.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace ravizo::server_settings {

inline constexpr std::string_view kRelativePath = "Data\\MavrelData.ini";
inline constexpr std::string_view kSection = "SYSTEM";
inline constexpr std::string_view kRootDir = "ROOTDIR";
inline constexpr std::string_view kDiskSize = "DISKSIZE";
inline constexpr std::string_view kAutoClear = "AUTOCLEAR";
// Minutes a login binding may stay unused before it stops serving data commands.
inline constexpr std::string_view kBindingIdle = "BINDINGIDLE";
inline constexpr int kDefaultBindingIdleMinutes = 60;
// The range BINDINGIDLE is held to: a binding must outlive a short pause, and must end the
// same day.
inline constexpr int kMinBindingIdleMinutes = 2;
inline constexpr int kMaxBindingIdleMinutes = 240;

inline constexpr std::array<std::string_view, 3> kDiskSizePresets = {"128", "512", "1024"};
inline constexpr std::array<std::string_view, 5> kAutoClearPresets = {"0", "30", "60", "90",
                                                                      "180"};

struct Values {
    std::string rootDir;  // always ends with "\"
    int diskSize = 0;     // megabytes per user
    int autoClear = 0;    // days; 0 = never
    int bindingIdleMinutes = kDefaultBindingIdleMinutes;  // always within the range above
};

// The numeric value at the start of `text` (blanks, sign, digits, decimals, exponent);
// 0 when it does not begin with a number.
double leadingNumber(std::string_view text);

// Nearest whole number, a value exactly halfway going to the even neighbour; clamped to int.
int roundHalfEven(double value);

// DISKSIZE: rounded to two decimals, then to a whole number (halves to even).
int diskSizeFromText(std::string_view text);
// AUTOCLEAR: rounded to a whole number (halves to even).
int autoClearFromText(std::string_view text);

// BINDINGIDLE: whole minutes, clamped to kMin..kMaxBindingIdleMinutes; absent, zero, negative
// or unreadable values give the default.
int bindingIdleFromText(std::string_view text);
// Whether bindingIdleFromText(text) differs from the positive number written.
bool bindingIdleClamped(std::string_view text);

// Whether ROOTDIR (as read) names a storage folder: an absolute path, not the file-system root.
bool isUsableRootDir(std::string_view rootDir);

// Reads the keys of section SYSTEM; absent values read as "" (ROOTDIR becomes "\").
Values read(const std::string& settingsPath);

}  // namespace ravizo::server_settings
