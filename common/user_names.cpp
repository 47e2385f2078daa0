#include "common/user_names.h"

#include "common/fields.h"
#include "common/paths.h"
#include "common/profile.h"

namespace ravizo::user_names {

namespace {

bool isReserved(std::string_view name) {
    for (std::string_view reserved : kReservedNames)
        if (equalsIgnoreCase(name, reserved)) return true;
    return false;
}

}  // namespace

bool isValidUserName(std::string_view name) {
    // No "]": readers that end a header's name at its first "]" would take "[BOB]X]" for BOB.
    return name.size() <= kMaxBytes && isPlainName(name) && profile::isExactName(name) &&
           name.find(']') == std::string_view::npos && !isReserved(name);
}

std::string newUserNameProblem(std::string_view name) {
    if (name.size() > kMaxBytes)
        return "a user name has at most " + std::to_string(kMaxBytes) + " bytes";
    if (isReserved(name))
        return "the user name " + toUpperAscii(name) + " is reserved (a section of the "
               "settings file)";
    if (!isValidUserName(name))
        return "a user name cannot be empty, \".\" or \"..\", hold \\ / * ? \" < > | ] = or "
               "control characters, begin with a drive (a letter and \":\"), \"[\" or \";\", "
               "or have blanks at either end";
    // The engine's own folders in the storage root begin with "."; none may be a user's.
    if (name.front() == '.') return "a user name may not begin with \".\"";
    return {};
}

}  // namespace ravizo::user_names
