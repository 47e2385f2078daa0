// What the engine accepts in section [SYSTEM] of its settings file. The console checks a
// save with the same rules, so it cannot store what the engine would refuse at start.
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace ravizo::settings_rules {

// Largest DISKSIZE (megabytes) and AUTOCLEAR (days): what the engine holds as an int.
inline constexpr double kMaxDiskSizeMb = 2147483647;
inline constexpr double kMaxAutoClearDays = 2147483647;

enum class Fault {
    kNone,
    kEmpty,           // empty, blanks only, or (ROOTDIR) missing
    kControlChars,    // ROOTDIR holds a control character
    kDrivePath,       // ROOTDIR like "D:\Corvane\", a Windows drive
    kRelative,        // ROOTDIR not starting with "/" (or "\")
    kFileSystemRoot,  // ROOTDIR reaches "/" ("/", "\", "/tmp/..")
    kNotNumber,       // DISKSIZE or AUTOCLEAR not a plain decimal number
    kOutOfRange,      // DISKSIZE or AUTOCLEAR above its maximum
};

// `reason` is plain English for the engine's log line ("" when fine); `fault` lets the
// console give its own text.
struct Problem {
    Fault fault = Fault::kNone;
    std::string reason;
    explicit operator bool() const { return fault != Fault::kNone; }
};

// ROOTDIR as written: an absolute Linux path ("\" counts as "/"), not the file-system root.
Problem rootDirProblem(std::string_view text);
// DISKSIZE and AUTOCLEAR as written: digits with an optional decimal part, blanks around
// allowed, at most the maximum above once rounded as the engine rounds them.
Problem diskSizeProblem(std::string_view text);
Problem autoClearProblem(std::string_view text);

// The engine's start-up check of the file: one line naming the key, the file and what is
// wrong (or that the file cannot be read, and why), or "" when it may start. A missing DISKSIZE or AUTOCLEAR reads as 0 and is fine;
// one written with a wrong value is not.
std::string startupProblem(const std::string& settingsPath);

}  // namespace ravizo::settings_rules
