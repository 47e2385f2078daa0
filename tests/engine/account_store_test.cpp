#include "engine/account_store.h"

#include <gtest/gtest.h>

#include "common/file_io.h"
#include "common/profile.h"
#include "common/storage.h"
#include "engine/bindings.h"
#include "support/temp_dir.h"

namespace ravizo::engine {
namespace {

// ravizo-admin and the console write the file while the engine runs: the parsed copy must
// follow every such write at once (same size, same second) and never write over one.
TEST(AccountStore, FollowsOtherWritersAndNeverWritesOverThem) {
    testing::TempDir dir;
    const std::string path = dir / "MavrelData.ini";
    testing::writeFile(path, "[SYSTEM]\nROOTDIR=/x/\n; kept as written\n[ALICE]\nPASSWORD=aaaa\n");
    AccountStore store(path);
    EXPECT_EQ(store.password("alice"), "aaaa");
    for (const char* next : {"bbbb", "cccc", "dddd"}) {
        ASSERT_TRUE(profile::write(path, "ALICE", "PASSWORD", next));
        EXPECT_EQ(store.password("ALICE"), next);
    }
    ASSERT_TRUE(profile::write(path, "BOB", "PASSWORD", "bob"));
    ASSERT_TRUE(store.createAccount("CAROL", "carol", "01-02-2030"));
    ASSERT_TRUE(profile::write(path, "DAVE", "PASSWORD", "dave"));
    ASSERT_TRUE(store.recordLogin("CAROL", "carol", nullptr, "01-03-2030", "10.0.0.7",
                                  loginKeyHash("k"), 1000));
    EXPECT_FALSE(store.createAccount("DAVE", "mine", "01-02-2030")) << "taken meanwhile";
    const profile::Document onDisk = profile::Document::parse(testing::readFile(path));
    for (const auto& [name, password] :
         {std::pair{"ALICE", "dddd"}, {"BOB", "bob"}, {"CAROL", "carol"}, {"DAVE", "dave"}})
        EXPECT_EQ(onDisk.get(name, "PASSWORD"), password) << name;
    EXPECT_EQ(store.binding("carol").address, "10.0.0.7");
    EXPECT_EQ(store.binding("carol").keyHashes, std::vector<std::string>{loginKeyHash("k")});
    EXPECT_EQ(store.loginDate("CAROL"), "01-03-2030");
    // What profile::edit would have written: the untouched lines as they were, CR LF ends.
    EXPECT_EQ(testing::readFile(path).rfind("[SYSTEM]\r\nROOTDIR=/x/\r\n; kept as written\r\n", 0),
              0u);

    // The used size costs a write only when it moved.
    ASSERT_TRUE(store.setUsedSize("CAROL", "1.5"));
    const auto before = fileId(nativePath(path));
    ASSERT_TRUE(store.setUsedSize("CAROL", "1.5"));
    EXPECT_EQ(fileId(nativePath(path)), before);
    ASSERT_TRUE(store.setUsedSize("CAROL", "2"));
    EXPECT_NE(fileId(nativePath(path)), before);
    EXPECT_EQ(profile::get(path, "CAROL", "USESIZE"), "2");
}

}  // namespace
}  // namespace ravizo::engine
