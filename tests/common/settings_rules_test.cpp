// The edges of what the engine accepts in [SYSTEM]: nothing it reads sensibly is refused, and
// nothing it would misread gets through.
#include "common/settings_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace ravizo::settings_rules {
namespace {

TEST(SettingsRules, RootDirMustBeAnAbsoluteLinuxPathBelowTheRoot) {
    struct Case {
        std::string text;
        Fault fault;
    } cases[] = {
        {"/var/lib/ravizo/storage/", Fault::kNone},
        {"/srv/网盘 root", Fault::kNone},
        {"\\srv\\store\\", Fault::kNone},  // "\" counts as "/"
        {"  /srv/store  ", Fault::kNone},  // the file's reader drops the blanks
        {"", Fault::kEmpty},
        {" \t ", Fault::kEmpty},
        {"D:\\Corvane\\", Fault::kDrivePath},
        {"d:/store", Fault::kDrivePath},
        {"store", Fault::kRelative},
        {"./store", Fault::kRelative},
        {"~/store", Fault::kRelative},
        {"/", Fault::kFileSystemRoot},
        {"//", Fault::kFileSystemRoot},
        {"/tmp/..", Fault::kFileSystemRoot},
        {"/srv/a\tb", Fault::kControlChars},
        {std::string("/srv/a\0b", 8), Fault::kControlChars},
    };
    for (const Case& c : cases) {
        const Problem p = rootDirProblem(c.text);
        EXPECT_EQ(p.fault, c.fault) << c.text;
        EXPECT_EQ(p.reason.empty(), c.fault == Fault::kNone) << c.text;
        EXPECT_EQ(p.reason.find_first_of("\r\n\t"), std::string::npos) << p.reason;
    }
}

TEST(SettingsRules, NumbersArePlainDecimalsUpToTheLargestInt) {
    struct Case {
        std::string text;
        Fault fault;
    } cases[] = {
        {"0", Fault::kNone},          {"512", Fault::kNone},        {" 512 ", Fault::kNone},
        {"100.7", Fault::kNone},      {"2147483647", Fault::kNone}, {"2147483647.4", Fault::kNone},
        {"", Fault::kEmpty},          {"  ", Fault::kEmpty},        {"512MB", Fault::kNotNumber},
        {"1e3", Fault::kNotNumber},   {"-1", Fault::kNotNumber},    {"+5", Fault::kNotNumber},
        {"1.", Fault::kNotNumber},    {".5", Fault::kNotNumber},    {"0x10", Fault::kNotNumber},
        {"inf", Fault::kNotNumber},   {"5 12", Fault::kNotNumber},  {"２", Fault::kNotNumber},
        {"2147483648", Fault::kOutOfRange},
        {"99999999999999999999999", Fault::kOutOfRange},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diskSizeProblem(c.text).fault, c.fault) << c.text;
        EXPECT_EQ(autoClearProblem(c.text).fault, c.fault) << c.text;
    }
}

// A settings file that cannot be read is told as such, not as an empty ROOTDIR the operator
// would then look for in vain.
TEST(SettingsRules, AnUnreadableSettingsFileIsNamedWithItsReason) {
    const std::string problem = startupProblem("/nonexistent-ravizo-folder/Data/MavrelData.ini");
    EXPECT_EQ(problem,
              "cannot read the settings file /nonexistent-ravizo-folder/Data/MavrelData.ini: "
              "No such file or directory");
}

}  // namespace
}  // namespace ravizo::settings_rules
