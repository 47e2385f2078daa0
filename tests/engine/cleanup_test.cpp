// The stale-account cleanup and its day numbers, run in process on a scratch storage root
// with a fixed "today".
#include "engine/cleanup.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "common/profile.h"
#include "engine/account_store.h"
#include "engine/login_date.h"
#include "support/temp_dir.h"

namespace ravizo::engine {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Day numbers use one fixed length per month and no leap days: 03-16 to 04-15 is the 15 days left
// in March plus 15 = 30, and 2024 to 2025 is 365 although 2024 has a 29 February.
TEST(LoginDate, DayNumbersFollowTheFixedMonthTable) {
    struct Case {
        const char* later;
        const char* earlier;
        long days;
    } cases[] = {
        {"04-15-2024", "03-16-2024", 30},
        {"04-15-2024", "03-15-2024", 31},
        {"01-19-2024", "12-20-2023", 30},  // across the year boundary without a gap
        {"01-01-2024", "12-31-2023", 1},
        {"03-01-2024", "02-29-2024", 0},   // no leap day is ever counted
        {"03-01-2024", "02-28-2024", 1},
        {"01-01-2025", "01-01-2024", 365},
    };
    for (const Case& c : cases) {
        auto later = loginDayNumber(c.later), earlier = loginDayNumber(c.earlier);
        ASSERT_TRUE(later && earlier) << c.later << " " << c.earlier;
        EXPECT_EQ(*later - *earlier, c.days) << c.later << " - " << c.earlier;
    }
    // The count starts at 1 for 01-01-0000.
    EXPECT_EQ(loginDayNumber("01-01-0000"), 1);
    // Only a two-digit month from 1 to 12, a two-digit day from 1 to 31, a four-digit year, dashes
    // and nothing trailing are accepted.
    for (const char* bad : {"", "garbage", "3-7-2024", "03/07/2024", "13-01-2024", "00-10-2024",
                            "01-00-2024", "01-32-2024", "01-01-24", "01-01-2024 ", "0a-01-2024"})
        EXPECT_EQ(loginDayNumber(bad), std::nullopt) << bad;
}

TEST(LoginDate, WritesMonthDayYear) {
    std::tm march7{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 7 March 2024; midday keeps a
    // daylight-saving shift in mktime from changing the day.
    march7.tm_year = 124;
    march7.tm_mon = 2;
    march7.tm_mday = 7;
    march7.tm_hour = 12;
    march7.tm_isdst = -1;
    EXPECT_EQ(loginDate(std::mktime(&march7)), "03-07-2024");
}

// Runs the cleanup in process on a temporary settings file and storage root, with today passed in
// as text.
class StaleAccounts : public ::testing::Test {
protected:
    StaleAccounts() {
        // engine_ points at accounts_, which is declared after it but is built before this body
        // runs; both use the same settings path.
        engine_.settingsPath = dir_ / "MavrelData.ini";
        engine_.accountStore = &accounts_;
        engine_.rootDir = dir_.path() + "/storage/";
        engine_.autoClear = 30;
    }

    // An account as registration and login leave it.
    void addAccount(const std::string& name, const std::string& date) {
        // Each account has four traces: a password, a login date, a login address and a Disk file
        // named after it.
        profile::write(engine_.settingsPath, name, "PASSWORD", "$argon2id$x");
        profile::write(engine_.settingsPath, "USERLOGINTIME", name, date);
        profile::write(engine_.settingsPath, "USERLOGINIP", name, "127.0.0.1");
        writeFile(engine_.rootDir + name + "/Disk/file.txt", name);
    }
    // True if any one of the four traces remains, so false means the account was removed whole.
    bool accountLeft(const std::string& name) const {
        return !profile::get(engine_.settingsPath, name, "PASSWORD").empty() ||
               !profile::get(engine_.settingsPath, "USERLOGINTIME", name).empty() ||
               !profile::get(engine_.settingsPath, "USERLOGINIP", name).empty() ||
               fs::exists(engine_.rootDir + name);
    }
    // True only if all four traces are there and the file still holds its own name.
    bool accountWhole(const std::string& name) const {
        return !profile::get(engine_.settingsPath, name, "PASSWORD").empty() &&
               !profile::get(engine_.settingsPath, "USERLOGINTIME", name).empty() &&
               !profile::get(engine_.settingsPath, "USERLOGINIP", name).empty() &&
               readFile(engine_.rootDir + name + "/Disk/file.txt") == name;
    }

    // Declared first so the temporary folder exists before accounts_ is built on a path inside it.
    TempDir dir_;
    Engine engine_;
    AccountStore accounts_{dir_ / "MavrelData.ini"};
};

TEST_F(StaleAccounts, OlderThanAutoClearIsRemovedWhole) {
    addAccount("ALICE", "03-16-2024");  // 30 days before 04-15-2024
    addAccount("BOB", "03-15-2024");    // 31
    // 105 days old across the year boundary, far above 30.
    addAccount("CAROL", "12-31-2023");
    addAccount("DAVE", "05-01-2024");   // in the future
    writeFile(engine_.rootDir + "ERIN/Disk/kept.txt", "no entry, never removed");
    // Only ages strictly above autoClear go: ALICE at 30 stays, BOB at 31 goes, and DAVE's
    // negative age stays.
    removeStaleAccounts(engine_, "04-15-2024");
    EXPECT_TRUE(accountWhole("ALICE"));
    EXPECT_FALSE(accountLeft("BOB"));
    EXPECT_FALSE(accountLeft("CAROL"));
    EXPECT_TRUE(accountWhole("DAVE"));
    // ERIN has a folder but no USERLOGINTIME entry, so the cleanup never reaches it.
    EXPECT_TRUE(fs::exists(engine_.rootDir + "ERIN/Disk/kept.txt"));
    EXPECT_EQ(profile::get(engine_.settingsPath, "USERLOGINTIME", "ALICE"), "03-16-2024");
}

TEST_F(StaleAccounts, LeapDayAndYearBoundary) {
    engine_.autoClear = 1;
    addAccount("LEAP", "02-29-2024");
    // With autoClear at 1: 02-29 to 03-01 is 0 days, to 03-02 is 1, and to 03-03 is 2, the first
    // age above the limit.
    removeStaleAccounts(engine_, "03-01-2024");
    EXPECT_TRUE(accountWhole("LEAP")) << "age 0";
    removeStaleAccounts(engine_, "03-02-2024");
    EXPECT_TRUE(accountWhole("LEAP")) << "age 1 is not older than 1";
    removeStaleAccounts(engine_, "03-03-2024");
    EXPECT_FALSE(accountLeft("LEAP"));

    engine_.autoClear = 30;
    addAccount("NEWYEAR", "12-20-2023");
    // 12-20-2023 to 01-19-2024 is 30 days, which is not above 30.
    removeStaleAccounts(engine_, "01-19-2024");
    EXPECT_TRUE(accountWhole("NEWYEAR"));
}

TEST_F(StaleAccounts, NothingIsRemovedWhenSwitchedOff) {
    addAccount("ALICE", "01-01-2000");
    // Zero and a negative AUTOCLEAR both switch the cleanup off, even for a date in 2000.
    for (int days : {0, -5}) {
        engine_.autoClear = days;
        removeStaleAccounts(engine_, "04-15-2024");
        EXPECT_TRUE(accountWhole("ALICE")) << days;
    }
}

TEST_F(StaleAccounts, GarbageEntriesAreLeftAlone) {
    // Odd dates, and names that would reach the storage root itself, above it, or a server
    // section of the settings file.
    const std::string ini =
        "[SYSTEM]\r\nROOTDIR=x\r\n"
        "[USERLOGINTIME]\r\nBADDATE=sometime\r\nSHORT=1-1-2000\r\nMONTH13=13-01-2000\r\n"
        "=01-01-2000\r\n..=01-01-2000\r\n..\\..=01-01-2000\r\n../outside.txt=01-01-2000\r\n"
        "SYSTEM=01-01-2000\r\nUSERLOGINIP=01-01-2000\r\nA*B=01-01-2000\r\n"
        "[BADDATE]\r\nPASSWORD=x\r\n[SHORT]\r\nPASSWORD=x\r\n[MONTH13]\r\nPASSWORD=x\r\n";
    // Written raw, so the exact bytes can be compared afterwards.
    writeFile(engine_.settingsPath, ini);
    for (const char* name : {"BADDATE", "SHORT", "MONTH13"})
        writeFile(engine_.rootDir + name + "/Disk/file.txt", name);
    writeFile(engine_.rootDir + "victim.txt", "storage root file");
    writeFile(dir_ / "outside.txt", "outside the root");

    removeStaleAccounts(engine_, "04-15-2024");
    // The settings file stays byte-identical: no entry is removed, not even SYSTEM with its old
    // date.
    EXPECT_EQ(readFile(engine_.settingsPath), ini);
    for (const char* name : {"BADDATE", "SHORT", "MONTH13"})
        EXPECT_EQ(readFile(engine_.rootDir + name + "/Disk/file.txt"), name);
    EXPECT_TRUE(fs::exists(engine_.rootDir + "victim.txt"));
    EXPECT_TRUE(fs::exists(dir_ / "outside.txt"));
}

TEST_F(StaleAccounts, TheFirstOfTwoEntriesCounts) {
    // The first ALICE entry, five days old, decides; the later lower-case one from 01-01-2000 does
    // not count.
    writeFile(engine_.settingsPath,
              "[USERLOGINTIME]\r\nALICE=04-10-2024\r\nalice=01-01-2000\r\n"
              "[USERLOGINIP]\r\nALICE=127.0.0.1\r\n[ALICE]\r\nPASSWORD=x\r\n");
    writeFile(engine_.rootDir + "ALICE/Disk/file.txt", "ALICE");
    removeStaleAccounts(engine_, "04-15-2024");
    EXPECT_TRUE(accountWhole("ALICE"));
}

TEST_F(StaleAccounts, AUserFolderThatIsALinkIsRemovedWithoutFollowingIt) {
    addAccount("ALICE", "01-01-2000");
    fs::remove_all(engine_.rootDir + "ALICE");
    writeFile(dir_ / "elsewhere/precious.txt", "keep");
    // ALICE's folder is now a directory link to a folder outside the storage root.
    fs::create_directory_symlink(dir_ / "elsewhere", engine_.rootDir + "ALICE");
    removeStaleAccounts(engine_, "04-15-2024");
    EXPECT_FALSE(accountLeft("ALICE"));
    // The link is gone, but the folder it pointed to keeps its file.
    EXPECT_EQ(readFile(dir_ / "elsewhere/precious.txt"), "keep");
}

}  // namespace
}  // namespace ravizo::engine
