/*
 * Checks the [SYSTEM] values as written and says in plain English what is wrong with them. It uses
 * the parsing and rounding of server_settings, so a value passes only if the engine would read it
 * into range. Each check returns a Problem: its fault names the kind of failure, and its reason
 * quotes the offending value through visibleText, cut to kMaxQuotedBytes. startupProblem first
 * proves the file can be opened. It then checks ROOTDIR and, only when they are present, DISKSIZE
 * and AUTOCLEAR, and reports the first failure as one line.
 */
#include "common/settings_rules.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/paths.h"
#include "common/profile.h"
#include "common/security_log.h"
#include "common/server_settings.h"
#include "common/storage.h"

namespace ravizo::settings_rules {

namespace keys = server_settings;

namespace {

// Caps the quoted value so that one long setting cannot stretch the reason line.
constexpr std::size_t kMaxQuotedBytes = 120;

std::string_view trimBlanks(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    // Blanks here are space and tab only; a value made of nothing but blanks becomes empty.
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The value in double quotes, one line that shows what it holds.
std::string quoted(std::string_view value) {
    return "\"" + visibleText(value, kMaxQuotedBytes) + "\"";
}

Problem problem(Fault fault, std::string reason) { return {fault, std::move(reason)}; }

// Bytes below 0x20 and DEL both count, so a tab inside a trimmed ROOTDIR is refused.
bool hasControlChars(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

// Digits, optionally "." and more digits; nothing else between the blanks.
bool isPlainDecimal(std::string_view text) {
    std::size_t i = 0, digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++digits;
    // No sign, exponent or leading point is allowed: "+5", "1e3", ".5" and "12." are all refused,
    // even though leadingNumber would read them.
    if (digits == 0) return false;
    if (i < text.size() && text[i] == '.') {
        ++i;
        std::size_t fraction = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i, ++fraction;
        if (fraction == 0) return false;
    }
    return i == text.size();
}

// The checks run in order (empty, then not a plain decimal, then above max), so a value gets the
// first fault that applies. `rounded` is compared as a double, before any clamp to int could hide
// an overflow.
Problem numberProblem(std::string_view text, double rounded, double max, const char* unit,
                      const char* example) {
    const std::string_view value = trimBlanks(text);
    if (value.empty())
        return problem(Fault::kEmpty,
                       std::string("empty; write a number of ") + unit + ", e.g. " + example);
    if (!isPlainDecimal(value))
        return problem(Fault::kNotNumber, quoted(text) + " is not a number of " + unit +
                                              "; write digits only, e.g. " + example);
    if (rounded > max)
        return problem(Fault::kOutOfRange, quoted(text) + " is above the largest value, " +
                                               std::to_string(static_cast<long long>(max)) +
                                               " " + unit);
    return {};
}

// Only ASCII letters are folded, so "diskSize" matches DISKSIZE.
bool sameKey(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

}  // namespace

Problem rootDirProblem(std::string_view text) {
    // The checks run in order and stop at the first refusal: empty, control characters, drive
    // form, relative path, file-system root.
    const std::string_view path = trimBlanks(text);
    const std::string example = "; write an absolute Linux path such as /var/lib/ravizo/storage/";
    if (path.empty()) return problem(Fault::kEmpty, "empty or missing" + example);
    if (hasControlChars(path))
        return problem(Fault::kControlChars, quoted(text) + " contains control characters");
    if (isDriveForm(path))
        return problem(Fault::kDrivePath, quoted(text) + " is a Windows drive path" + example);
    // Blanks around the path are dropped when the file is read.
    if (path.front() != '/' && path.front() != '\\')
        return problem(Fault::kRelative, quoted(text) + " is a relative path" + example);
    // The trimmed path gets a trailing separator as read() gives it, so "/" and "/tmp/.." are
    // judged as the engine would see them.
    if (!keys::isUsableRootDir(withTrailingSeparator(path)))
        return problem(Fault::kFileSystemRoot,
                       quoted(text) + " names the file-system root" + example);
    return {};
}

Problem diskSizeProblem(std::string_view text) {
    // Uses the same two roundings as diskSizeFromText but keeps the result as a double.
    // "2147483647.5" rounds to 2147483648 and is above the maximum, where the engine's clamp to
    // int would have hidden it.
    const double rounded =
        std::nearbyint(std::nearbyint(keys::leadingNumber(text) * 100.0) / 100.0);
    return numberProblem(text, rounded, kMaxDiskSizeMb, "megabytes", "512");
}

Problem autoClearProblem(std::string_view text) {
    // AUTOCLEAR is rounded once, as autoClearFromText does.
    return numberProblem(text, std::nearbyint(keys::leadingNumber(text)), kMaxAutoClearDays,
                         "days", "30 (0 = never)");
}

std::string startupProblem(const std::string& settingsPath) {
    // Read failures would look like an empty ROOTDIR and send the operator to a value they
    // may not even be allowed to see.
    if (FILE* file = std::fopen(nativePath(settingsPath).c_str(), "rb")) {
        std::fclose(file);
    } else {
        const int error = errno;
        return "cannot read the settings file " + nativePath(settingsPath) + ": " +
               std::strerror(error);
    }
    // ROOTDIR is always checked, so a missing one is refused as empty. DISKSIZE and AUTOCLEAR are
    // checked only when listSection shows them, in any letter case.
    const profile::KeyValues system = profile::listSection(settingsPath, keys::kSection);
    auto written = [&](std::string_view key) {
        for (const auto& [name, value] : system)
            if (sameKey(name, key)) return true;
        return false;
    };
    auto line = [&](std::string_view key, const Problem& p) {
        return std::string(key) + " in section [" + std::string(keys::kSection) + "] of " +
               nativePath(settingsPath) + ": " + p.reason;
    };
    auto value = [&](std::string_view key) {
        return profile::get(settingsPath, keys::kSection, key);
    };
    Problem p;
    // Only the first failing key is reported; fixing it may reveal the next one on the following
    // start.
    if ((p = rootDirProblem(value(keys::kRootDir)))) return line(keys::kRootDir, p);
    if (written(keys::kDiskSize) && (p = diskSizeProblem(value(keys::kDiskSize))))
        return line(keys::kDiskSize, p);
    if (written(keys::kAutoClear) && (p = autoClearProblem(value(keys::kAutoClear))))
        return line(keys::kAutoClear, p);
    return {};
}

}  // namespace ravizo::settings_rules
