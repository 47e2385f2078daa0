/*
 * Tests the protocol layer directly, with no engine process and no network: the command table, the
 * rules for user names, how dispatch treats requests for names or addresses it must refuse, and
 * how a login key is cut from a request. Each dispatch test builds an Engine by hand. It points
 * the settings path, an AccountStore over that same file, and the storage root into a fresh
 * temporary folder before calling dispatch, and it checks both the reply text and what the
 * settings file holds afterwards.
 */
#include "engine/protocol.h"

#include <gtest/gtest.h>

#include "common/profile.h"
#include "engine/account_store.h"
#include "engine/accounts.h"
#include "support/temp_dir.h"

namespace ravizo::engine {
namespace {

TEST(Protocol, LooksUpWholeCaseSensitiveWords) {
    // Every command word must be found under its exact spelling, and the entry returned must carry
    // that same word.
    for (std::string_view word :
         {"diskinfo", "userreg", "userpass", "userlogin", "dirlist", "delit", "usersize",
          "userdown", "userup", "upsave", "downsave", "createfolder", "addlovegame",
          "dellovegame", "getlovegame", "uphabit", "downhabit"}) {
        const Command* c = lookupCommand(word);
        ASSERT_NE(c, nullptr) << word;
        EXPECT_EQ(c->word, word);
    }
    // Lookup matches whole words only, with case counting: a prefix ("disk"), a longer word
    // ("userlogins"), a trailing space, upper case and a wildcard all miss.
    for (std::string_view word : {"", "DISKINFO", "diskinfo ", "disk", "userlogins", "*"})
        EXPECT_EQ(lookupCommand(word), nullptr) << word;
}

TEST(Protocol, UserNamesMustBePlainAndNotReserved) {
    for (std::string_view ok : {"ALICE", "BOB1", "张三", "a.b"}) EXPECT_TRUE(isValidUserName(ok));
    // Refused names include the settings file's own section names in any case, path pieces,
    // control and wildcard characters, the bracket and "=" characters, and names with spaces at
    // either end.
    for (std::string_view bad : {"", ".", "..", "..\\X", "A/B", "C:", "SYSTEM", "system",
                                 "UserLoginTime", "USERLOGINIP", "UserLoginKey", "A*", "A\x01",
                                 "[BOB]", "A]B", "A=B", " ALICE", "ALICE "})
        EXPECT_FALSE(isValidUserName(bad)) << bad;
}

// A name that the settings file cannot store as itself would land in, or hide, another
// account's entries: "[BOB]" read as a header of a section BOB ahead of the real one made
// BOB's account look absent, free to be registered again by anyone.
TEST(Protocol, NamesThatWouldReadAsAnotherAccountAreRefused) {
    testing::TempDir dir;
    Engine engine;
    engine.settingsPath = dir / "MavrelData.ini";
    AccountStore accounts(engine.settingsPath);
    engine.accountStore = &accounts;
    engine.rootDir = dir.path() + "/";
    // BOB's section stands after [USERLOGINTIME], so a name that a reader took for a "[BOB]"
    // header would be met before the real one.
    const std::string settings =
        "[SYSTEM]\r\nROOTDIR=x\r\n[ALICE]\r\nPASSWORD=alicepass\r\n[USERLOGINTIME]\r\n"
        "ALICE=01-02-2030\r\nBOB=01-02-2030\r\n[BOB]\r\nPASSWORD=bobpass\r\n";
    testing::writeFile(engine.settingsPath, settings);
    const net::Address from{0x7F000001, 5000};
    for (const char* name : {"[BOB]", " [BOB]", "BOB]x", "BOB=x", "[USERLOGINIP]"})
        EXPECT_EQ(dispatch(engine, {"userreg|" + std::string(name) + "|pw", from}), "userregno")
            << name;
    // The file is compared byte for byte, so no refused registration may have written anything to
    // it at all.
    EXPECT_EQ(testing::readFile(engine.settingsPath), settings);
    // The real BOB already has an account, so registering that name again is refused and the
    // stored password stays.
    EXPECT_EQ(dispatch(engine, {"userreg|BOB|mine", from}), "userregno");
    EXPECT_EQ(profile::get(engine.settingsPath, "BOB", kPasswordKey), "bobpass");
}

TEST(Protocol, RefusesBadNamesAndForeignAddressesAtTheDoor) {
    testing::TempDir dir;
    Engine engine;
    engine.settingsPath = dir / "MavrelData.ini";
    AccountStore accounts(engine.settingsPath);
    engine.accountStore = &accounts;
    engine.rootDir = dir.path() + "/";
    const net::Address home{0x7F000001, 5000}, other{0x7F000002, 5000};
    EXPECT_EQ(dispatch(engine, {"userreg|..|pw", home}), "userregno");
    EXPECT_EQ(dispatch(engine, {"userlogin|SYSTEM|pw", home}), "userloginno");
    EXPECT_EQ(dispatch(engine, {"userpass|a/b|x|y", home}), "userpassno");
    // An empty reply means dirlist sends nothing back for a name that fails the check.
    EXPECT_EQ(dispatch(engine, {"dirlist|..|\\", home}), "");

    profile::write(engine.settingsPath, kLoginAddressSection, "ALICE", "127.0.0.1");
    // The entry was stored under "ALICE" and the lookup uses "alice", so loginAddress finds it
    // whatever the case of the name.
    EXPECT_EQ(loginAddress(engine, "alice"), "127.0.0.1");
    EXPECT_EQ(dispatch(engine, {"diskinfo", other}), "diskinfo|0|0");
}

// The key rides in one place only; anywhere else, or in any other form, it is the guest's own
// text (a file name, a habit) and reaches the handler untouched.
TEST(Protocol, LoginKeyIsCutFromItsOnePlaceOnly) {
    // A key is "rvzkey1=" followed by exactly 32 lowercase hex digits; the untouched cases below
    // show that upper case, 31 or 33 digits, or "rvzkey2" are not taken.
    const std::string key = "rvzkey1=0123456789abcdef0123456789abcdef";
    const std::pair<std::string_view, std::string> carried[] = {
        {"dirlist", "dirlist|ALICE|\\a"},
        {"delit", "delit|ALICE|\\a*\\b*"},
        {"usersize", "usersize|ALICE"},
        {"userdown", "userdown|PC1|ALICE|\\|a.txt*b.txt*"},
        {"userup", "userup|PC1|ALICE|\\"},
        {"upsave", "upsave|PC1|ALICE|42.zip"},
        {"downsave", "downsave|PC1|ALICE|42"},
        {"createfolder", "createfolder|ALICE|\\|new"},
        {"addlovegame", "addlovegame|ALICE|42"},
        {"dellovegame", "dellovegame|ALICE|42"},
        {"getlovegame", "getlovegame|ALICE"},
        {"downhabit", "downhabit|ime|ALICE"},
    };
    for (const auto& [word, strict] : carried) {
        // The key is added as the request's last field; takeLoginKey returns it and drops the
        // "|key" it was sent with.
        std::string text = strict + "|" + key;
        EXPECT_EQ(takeLoginKey(*lookupCommand(word), text), key) << word;
        EXPECT_EQ(text, strict) << word;
    }
    const std::string habit = "uphabit|ime|ALICE|\r\nline|with|bars\r\nmore";
    // For uphabit the key sits right after the user field, before the CRLF that starts the habit
    // text. Removing it leaves the bar before it and the text unchanged.
    std::string text = "uphabit|ime|ALICE|" + key + "\r\nline|with|bars\r\nmore";
    EXPECT_EQ(takeLoginKey(*lookupCommand("uphabit"), text), key);
    EXPECT_EQ(text, habit);

    const std::pair<std::string_view, std::string> untouched[] = {
        {"dirlist", "dirlist|ALICE|\\a"},                                 // none
        {"usersize", "usersize|" + key},                                   // in the user's place
        {"dirlist", "dirlist|ALICE|" + key + "|\\a"},                     // not last
        {"dirlist", "dirlist|ALICE|\\" + key},                            // not a field of its own
        {"dirlist", "dirlist|ALICE|\\a|rvzkey1=0123456789ABCDEF0123456789abcdef"},
        {"dirlist", "dirlist|ALICE|\\a|rvzkey1=0123456789abcdef0123456789abcde"},
        {"dirlist", "dirlist|ALICE|\\a|rvzkey1=0123456789abcdef0123456789abcdefa"},
        {"dirlist", "dirlist|ALICE|\\a|rvzkey2=0123456789abcdef0123456789abcdef"},
        {"uphabit", "uphabit|ime|ALICE|\r\ntext|" + key},                  // in the habit text
        {"uphabit", "uphabit|ime|ALICE|x|" + key + "\r\ntext"},            // not after the user
        {"uphabit", "uphabit|ime|ALICE|" + key},                           // no text part
    };
    for (const auto& [word, original] : untouched) {
        // An empty result must leave the text exactly as it came, so the handler gets the guest's
        // own words.
        std::string same = original;
        EXPECT_EQ(takeLoginKey(*lookupCommand(word), same), "") << original;
        EXPECT_EQ(same, original);
    }
}

}  // namespace
}  // namespace ravizo::engine
