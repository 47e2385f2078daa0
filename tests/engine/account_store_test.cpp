#include "engine/account_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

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

// Each write updates only what it changed in the parsed copy: after every step, what the
// store reads must equal what a store that parses the file afresh reads, also where a
// removal lets a later line or a later section of the same name show through.
TEST(AccountStore, KeepsReadingWhatTheFileHoldsAfterEachWrite) {
    testing::TempDir dir;
    const std::string path = dir / "MavrelData.ini";
    testing::writeFile(path,
                       "[SYSTEM]\nROOTDIR=/x/\n[ALICE]\nPASSWORD=\"qa\"\n;PASSWORD=comment\n"
                       "[DAN]\nPASSWORD=d\n[USERLOGINTIME]\nDAN=06-06-2030\n\n"
                       "[USERLOGINTIME]\nALICE=01-01-2030\nalice=02-02-2030\n"
                       "[ALICE]\nPASSWORD=second\n[BOB]\nPASSWORD=bob\n"
                       "[USERLOGINIP]\nBOB=10.0.0.1\n");
    AccountStore store(path);
    const std::string upgraded = "qa2";
    const std::vector<std::pair<const char*, std::function<bool()>>> steps = {
        {"take back dan", [&] { return store.removeRegistration("DAN", "d"); }},
        {"create", [&] { return store.createAccount("CAROL", "c", "03-03-2030"); }},
        {"login takes bob's address",
         [&] {
             return store.recordLogin("carol", "c", nullptr, "04-04-2030", "10.0.0.1",
                                      loginKeyHash("k1"), 100);
         }},
        {"second key",
         [&] {
             return store.recordLogin("CAROL", "c", nullptr, "04-04-2030", "10.0.0.1",
                                      loginKeyHash("k2"), 110);
         }},
        {"upgrade", [&] {
             return store.recordLogin("ALICE", "qa", &upgraded, "05-05-2030", "10.0.0.2", "", 120);
         }},
        {"use", [&] { return store.recordUse("alice", "10.0.0.2", 200); }},
        {"end one key", [&] { return store.endKey("CAROL", loginKeyHash("k1")); }},
        {"end last key", [&] { return store.endKey("CAROL", loginKeyHash("k2")); }},
        {"used size", [&] { return store.setUsedSize("BOB", "7"); }},
        {"password", [&] { return store.replacePassword("BOB", "bob2", nullptr); }},
        {"take back alice", [&] { return store.removeRegistration("ALICE", "qa2"); }},
        {"remove", [&] { return store.removeAccounts({"BOB", "nobody"}); }},
        {"take back carol", [&] { return store.removeRegistration("CAROL", "c"); }},
    };
    for (const auto& [what, step] : steps) {
        ASSERT_TRUE(step()) << what;
        const AccountStore fresh(path);
        for (const char* name : {"ALICE", "bob", "Carol", "dan"}) {
            EXPECT_EQ(store.password(name), fresh.password(name)) << what << " " << name;
            EXPECT_EQ(store.loginDate(name), fresh.loginDate(name)) << what << " " << name;
            const AccountStore::Binding held = store.binding(name), read = fresh.binding(name);
            EXPECT_EQ(held.address, read.address) << what << " " << name;
            EXPECT_EQ(held.lastUse, read.lastUse) << what << " " << name;
            EXPECT_EQ(held.keyHashes, read.keyHashes) << what << " " << name;
        }
    }
    // The later section and the later line of the same name read once the first are gone.
    EXPECT_EQ(store.password("ALICE"), "second");
    EXPECT_EQ(store.loginDate("ALICE"), "02-02-2030");
    EXPECT_EQ(store.password("BOB"), "");
}

// Writers that come while another write is on its way are saved together; each must get its
// own answer, and only once the file that holds its change is in place.
TEST(AccountStore, ConcurrentWritersEachReturnOnceTheirChangeIsInTheFile) {
    testing::TempDir dir;
    const std::string path = dir / "MavrelData.ini";
    testing::writeFile(path, "[SYSTEM]\nROOTDIR=/x/\n");
    AccountStore store(path);
    constexpr int kThreads = 8, kEach = 12;
    std::atomic<int> unseen = 0, refused = 0, sameCreated = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            if (store.createAccount("SAME", "h" + std::to_string(t), "01-01-2030")) ++sameCreated;
            for (int i = 0; i < kEach; ++i) {
                const std::string name = "U" + std::to_string(t) + "_" + std::to_string(i);
                const std::string ip = "10.1." + std::to_string(t) + "." + std::to_string(i);
                if (!store.createAccount(name, "h", "01-01-2030") ||
                    !store.recordLogin(name, "h", nullptr, "02-02-2030", ip, "", 100 + i)) {
                    ++refused;
                    continue;
                }
                // Read from the file itself, not the store: acknowledged means written.
                if (profile::get(path, name, "PASSWORD") != "h" ||
                    profile::get(path, "USERLOGINIP", name) != ip)
                    ++unseen;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(unseen, 0);
    EXPECT_EQ(sameCreated, 1) << "one of the racing registrations of one name";
    const profile::Document onDisk = profile::Document::parse(testing::readFile(path));
    const AccountStore fresh(path);
    for (int t = 0; t < kThreads; ++t) {
        for (int i = 0; i < kEach; ++i) {
            const std::string name = "U" + std::to_string(t) + "_" + std::to_string(i);
            EXPECT_EQ(onDisk.get("USERLOGINTIME", name), "02-02-2030") << name;
            EXPECT_EQ(store.binding(name).address, fresh.binding(name).address) << name;
        }
    }
    EXPECT_EQ(store.password("SAME"), onDisk.get("SAME", "PASSWORD"));
}

}  // namespace
}  // namespace ravizo::engine
