#include "engine/protocol.h"

#include <gtest/gtest.h>

#include "common/profile.h"
#include "engine/accounts.h"
#include "support/temp_dir.h"

namespace ravizo::engine {
namespace {

TEST(Protocol, LooksUpWholeCaseSensitiveWords) {
    for (std::string_view word :
         {"diskinfo", "userreg", "userpass", "userlogin", "dirlist", "delit", "usersize",
          "userdown", "userup", "upsave", "downsave", "createfolder", "addlovegame",
          "dellovegame", "getlovegame", "uphabit", "downhabit"}) {
        const Command* c = lookupCommand(word);
        ASSERT_NE(c, nullptr) << word;
        EXPECT_EQ(c->word, word);
    }
    for (std::string_view word : {"", "DISKINFO", "diskinfo ", "disk", "userlogins", "*"})
        EXPECT_EQ(lookupCommand(word), nullptr) << word;
}

TEST(Protocol, UserNamesMustBePlainAndNotReserved) {
    for (std::string_view ok : {"ALICE", "BOB1", "张三", "a.b"}) EXPECT_TRUE(isValidUserName(ok));
    for (std::string_view bad : {"", ".", "..", "..\\X", "A/B", "C:", "SYSTEM", "system",
                                 "UserLoginTime", "USERLOGINIP", "A*", "A\x01"})
        EXPECT_FALSE(isValidUserName(bad)) << bad;
}

TEST(Protocol, RefusesBadNamesAndForeignAddressesAtTheDoor) {
    testing::TempDir dir;
    Engine engine;
    engine.settingsPath = dir / "MavrelData.ini";
    engine.rootDir = dir.path() + "/";
    const net::Address home{0x7F000001, 5000}, other{0x7F000002, 5000};
    EXPECT_EQ(dispatch(engine, {"userreg|..|pw", home}), "userregno");
    EXPECT_EQ(dispatch(engine, {"userlogin|SYSTEM|pw", home}), "userloginno");
    EXPECT_EQ(dispatch(engine, {"userpass|a/b|x|y", home}), "userpassno");
    EXPECT_EQ(dispatch(engine, {"dirlist|..|\\", home}), "");

    profile::write(engine.settingsPath, kLoginAddressSection, "ALICE", "127.0.0.1");
    EXPECT_EQ(loginAddress(engine, "alice"), "127.0.0.1");
    EXPECT_EQ(dispatch(engine, {"diskinfo", other}), "diskinfo|0|0");
}

}  // namespace
}  // namespace ravizo::engine
