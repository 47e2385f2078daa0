/*
 * Turns the raw text of the [SYSTEM] keys into the numbers and folder the engine runs with. Every
 * numeric key goes through leadingNumber, which accepts only a plain decimal prefix, and then
 * roundHalfEven, which clamps into int. DISKSIZE is first rounded to two decimals, and BINDINGIDLE
 * is then held to its range. read pulls each key through profile::get and these converters;
 * isUsableRootDir is a separate check on ROOTDIR that read does not apply.
 */
#include "common/server_settings.h"

#include <algorithm>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "common/paths.h"
#include "common/profile.h"
#include "common/storage.h"

namespace ravizo::server_settings {

double leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    // start is taken before the sign, so the sign reaches strtod while the leading blanks do not.
    std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    }
    // "+", "-", "." or "abc" have no digits and give 0; ".5" and "5." count their digit and parse.
    if (digits == 0) return 0;
    // An 'e' is taken only when digits follow it: "2e3" reads 2000, while "2e" reads 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            i = j;
        }
    }
    // Only the validated prefix reaches strtod, so no hex, "inf" or "nan" forms slip in.
    std::string number(text.substr(start, i - start));
    double v = std::strtod(number.c_str(), nullptr);
    // A prefix too large for a double, such as "1e999", gives infinity and reads as 0.
    return std::isfinite(v) ? v : 0;
}

int roundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    // Sets the rounding mode so nearbyint sends halves to the even neighbour: 2.5 gives 2 and 3.5
    // gives 4.
    std::fesetround(FE_TONEAREST);
    double r = std::nearbyint(value);
    // The comparison is done on doubles before the cast, so values beyond int become INT_MAX or
    // INT_MIN instead of overflowing.
    if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(r);
}

int diskSizeFromText(std::string_view text) {
    std::fesetround(FE_TONEAREST);
    // Two roundings can differ from one: "1.499" becomes 150/100 = 1.5 here and then 2, where a
    // single rounding would give 1.
    double twoDecimals = std::nearbyint(leadingNumber(text) * 100.0) / 100.0;
    return roundHalfEven(twoDecimals);
}

int autoClearFromText(std::string_view text) { return roundHalfEven(leadingNumber(text)); }

int bindingIdleFromText(std::string_view text) {
    // A binding that never ends is what this setting exists to prevent.
    const int minutes = roundHalfEven(leadingNumber(text));
    // Zero, negative and unreadable text (leadingNumber gives 0) take the default. "1" becomes 2
    // and "300" becomes 240 through the clamp.
    if (minutes <= 0) return kDefaultBindingIdleMinutes;
    return std::clamp(minutes, kMinBindingIdleMinutes, kMaxBindingIdleMinutes);
}

bool bindingIdleClamped(std::string_view text) {
    const int minutes = roundHalfEven(leadingNumber(text));
    // True only for a positive value that the clamp changed: "1" and "300" give true, while "60",
    // "0" and "abc" give false.
    return minutes > 0 && minutes != bindingIdleFromText(text);
}

bool isUsableRootDir(std::string_view rootDir) {
    // Only separators and blanks: empty, "\\", "/" or "//" all reach the file-system root;
    // so do "/." and "/x/..".
    if (rootDir.find_first_not_of("\\/ \t") == std::string_view::npos) return false;
    std::error_code ec;
    const std::filesystem::path path(nativePath(rootDir));
    // A relative or drive-letter path would put the storage wherever the engine was started.
    if (!path.is_absolute()) return false;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(path, ec);
    // "/tmp/.." resolves to "/", which equals its root path, so it is refused. A failed resolution
    // or an empty result counts as usable.
    return ec || resolved.empty() || resolved != resolved.root_path();
}

Values read(const std::string& settingsPath) {
    Values v;
    // An absent ROOTDIR reads "" and becomes a lone separator.
    v.rootDir = withTrailingSeparator(profile::get(settingsPath, kSection, kRootDir));
    v.diskSize = diskSizeFromText(profile::get(settingsPath, kSection, kDiskSize));
    v.autoClear = autoClearFromText(profile::get(settingsPath, kSection, kAutoClear));
    v.bindingIdleMinutes = bindingIdleFromText(profile::get(settingsPath, kSection, kBindingIdle));
    return v;
}

}  // namespace ravizo::server_settings
