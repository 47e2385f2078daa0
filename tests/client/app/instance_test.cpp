// The interactive client and the second instances, as real Disk.dll processes of one
// scratch user: which process stays, what the login record holds, and what the running
// client's window does when a second instance starts with a verb.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/profile.h"
#include "scratch_client.h"

namespace {

namespace fs = std::filesystem;
using ravizo::testing::readFile;
using ravizo::testing::ScratchClient;
using ravizo::testing::writeFile;

const char kTapwell[] = "[LOVEGAME]\r\nIDLIST=12|305|\r\n[UserHabit]\r\nIME=pinyin\r\n";

std::string tapwell(const ScratchClient& client, const char* section, const char* key) {
    return ravizo::profile::get(client.file("Data/Tapwell.ini"), section, key);
}

// A client started with `args` that must end by itself, quickly and with exit code 0.
void expectEndsAtOnce(ScratchClient& client, const std::vector<std::string>& args) {
    const pid_t pid = client.start(args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(client.waitForExit(pid), 0) << "second instance did not end";
}

TEST(ClientInstance, FullStartBecomesTheClientAndClearsWhatTheLastSessionLeft) {
    ScratchClient client;
    writeFile(client.file("Data/Tapwell.ini"), kTapwell);
    writeFile(client.file("SaveTmp.zip"), "PK\x05\x06 left over");

    const pid_t first = client.start();
    const std::optional<std::string> handle = client.waitUntilServing();
    ASSERT_TRUE(handle) << "the client never recorded a window that answers";
    EXPECT_EQ(client.ask("text " + *handle), "Personal Disk Login");  // Login/Caption, English
    EXPECT_EQ(client.ask("visible " + *handle), "1");
    EXPECT_EQ(client.record("UserName"), "");

    EXPECT_EQ(tapwell(client, "LOVEGAME", "IDLIST"), "");
    EXPECT_EQ(tapwell(client, "UserHabit", "IME"), "pinyin");
    EXPECT_FALSE(fs::exists(client.file("SaveTmp.zip")));

    // A second full start finds the client and ends without touching what the running
    // client may be using.
    writeFile(client.file("Data/Tapwell.ini"), kTapwell);
    writeFile(client.file("SaveTmp.zip"), "PK\x05\x06 transfer under way");
    expectEndsAtOnce(client, {"anything"});
    EXPECT_TRUE(client.running(first));
    EXPECT_EQ(client.record("sHwnd"), *handle);
    EXPECT_EQ(tapwell(client, "LOVEGAME", "IDLIST"), "12|305|");
    EXPECT_TRUE(fs::exists(client.file("SaveTmp.zip")));
}

TEST(ClientInstance, QuitClosesTheRunningClientVisibleOrHidden) {
    struct Case {
        const char* verb;
        bool hidden;
    } cases[] = {{"QUIT", false}, {"quit", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        ScratchClient client;
        const pid_t first = client.start();
        const std::optional<std::string> handle = client.waitUntilServing();
        ASSERT_TRUE(handle);
        if (c.hidden) {
            ASSERT_EQ(client.ask("hide " + *handle), "hidden");
        }

        expectEndsAtOnce(client, {c.verb});
        EXPECT_EQ(client.waitForExit(first), 0) << "the running client did not close";
        EXPECT_EQ(client.record("sHwnd"), "");
        EXPECT_FALSE(client.ask("text " + *handle));
    }
}

TEST(ClientInstance, QuitWithoutARunningClientEndsSilently) {
    ScratchClient client;
    writeFile(client.file("Data/Tapwell.ini"), kTapwell);
    expectEndsAtOnce(client, {"QUIT"});
    EXPECT_EQ(client.record("sHwnd"), "");
    EXPECT_TRUE(client.runtimeFolderEmpty());
    EXPECT_EQ(tapwell(client, "LOVEGAME", "IDLIST"), "12|305|");
}

TEST(ClientInstance, EmptyCommandLineOrMenushowShowsTheHiddenClientAndEnds) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{}, std::vector<std::string>{"menushow"}}) {
        SCOPED_TRACE(args.empty() ? "empty" : args[0]);
        ScratchClient client;
        const pid_t first = client.start();
        const std::optional<std::string> handle = client.waitUntilServing();
        ASSERT_TRUE(handle);
        ASSERT_EQ(client.ask("hide " + *handle), "hidden");
        ASSERT_EQ(client.ask("visible " + *handle), "0");

        expectEndsAtOnce(client, args);
        EXPECT_EQ(client.ask("visible " + *handle), "1");
        EXPECT_TRUE(client.running(first));
        EXPECT_EQ(client.record("sHwnd"), *handle) << "the second instance opened a window";

        // Visible already: it stays so, and the second instance still ends.
        expectEndsAtOnce(client, args);
        EXPECT_EQ(client.ask("visible " + *handle), "1");
        EXPECT_TRUE(client.running(first));
    }
}

TEST(ClientInstance, StaleLoginRecordOfAKilledClientIsIgnoredAndCleared) {
    // Verbs that look for a running client find none and become a normal start.
    for (const char* verb : {"", "MENUSHOW", "UPSAVE|12", "ADDLOVEGAME|3", "UPHABIT"}) {
        SCOPED_TRACE(verb);
        ScratchClient client;
        const pid_t killed = client.start();
        ASSERT_TRUE(client.waitUntilServing());
        client.kill(killed);
        // As a killed, logged-in client leaves it: record, lock file and socket file.
        client.writeRecord("[UserInfo]\nsHwnd=" + client.record("sHwnd") + "\nUserName=GUEST\n");
        ASSERT_FALSE(client.runtimeFolderEmpty());

        const pid_t next =
            client.start(*verb ? std::vector<std::string>{verb} : std::vector<std::string>{});
        const std::optional<std::string> handle = client.waitUntilServing();
        ASSERT_TRUE(handle) << "the new start did not become the client";
        EXPECT_TRUE(client.running(next));
        EXPECT_EQ(client.record("UserName"), "");
        EXPECT_EQ(client.ask("text " + *handle), "Personal Disk Login");
    }
}

TEST(ClientInstance, ForeignRequestsOnTheSocketAreRefused) {
    ScratchClient client;
    client.start();
    const std::optional<std::string> handle = client.waitUntilServing();
    ASSERT_TRUE(handle);
    const std::string requests[] = {"text", "text x1", "close " + *handle + " now",
                                    "TEXT " + *handle, std::string(500, 'a')};
    for (const std::string& request : requests) {
        SCOPED_TRACE(request.substr(0, 20));
        EXPECT_FALSE(client.ask(request));
    }
    // A handle that is not one of its windows has no text, and nothing is done to it.
    EXPECT_EQ(client.ask("text 987654321"), "");
    EXPECT_EQ(client.ask("close 987654321"), "");
    EXPECT_EQ(client.ask("visible " + *handle), "1");
}

}  // namespace
