// The verbs of a second client process, with real Disk.dll processes: game-save requests
// reach the running client's listener on 127.0.0.1:11437 (played here by the test),
// favourites and habits reach the real engine, for a user logged in from 127.0.0.1.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/profile.h"
#include "qtwait.h"
#include "scratch_client.h"
#include "support/engine_process.h"
#include "support/transfer_client.h"

namespace {

namespace fs = std::filesystem;
using ravizo::testing::EngineProcess;
using ravizo::testing::ScratchClient;
using ravizo::testing::TransferListener;
using ravizo::testing::waitUntil;
using ravizo::testing::writeFile;

const char kUser[] = "ALICE";

std::string tapwell(const std::string& folder, const char* section, const char* key) {
    return ravizo::profile::get(folder + "/Data/Tapwell.ini", section, key);
}

class HandOver : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(client.file("Server.ini"), "[SYSTEM]\r\nIP=127.0.0.1\r\n");
    }

    // Starts the interactive client and records `user` as logged in ("" = still at the login
    // window), as the login does.
    void runClient(const std::string& user) {
        ASSERT_GT(client.start(), 0);
        const std::optional<std::string> handle = client.waitUntilServing();
        ASSERT_TRUE(handle) << "the client never recorded a window";
        client.writeRecord("[UserInfo]\nsHwnd=" + *handle +
                           (user.empty() ? "" : "\nUserName=" + user) + "\n");
    }

    // A second process with `verb` that must end by itself with exit code 0.
    void runVerb(const std::string& verb) {
        const pid_t pid = client.start({verb});
        ASSERT_GT(pid, 0);
        EXPECT_EQ(client.waitForExit(pid), 0) << verb << " did not end";
    }

    ScratchClient client;
};

class HandOverToEngine : public HandOver {
protected:
    void SetUp() override {
        HandOver::SetUp();
        ASSERT_TRUE(engine.start());
        ASSERT_TRUE(ravizo::testing::registerAndLogin(kUser, "secret"));
    }

    // The engine's favourites of the user once they equal `expected`, else the last answer
    // after `timeoutMs` (short where `expected` must not come).
    std::string engineFavourites(const std::string& expected, int timeoutMs = 15000) {
        std::string last;
        waitUntil([&] {
            last = ravizo::testing::request(std::string("getlovegame|") + kUser).value_or("");
            return last == "getlovegame|" + expected;
        }, timeoutMs);
        return last;
    }

    EngineProcess engine{"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=0\r\n"};
};

TEST_F(HandOver, SaveRequestsReachTheRunningClientsListenerByteForByte) {
    TransferListener listener;
    ASSERT_TRUE(listener.listening());
    runClient(kUser);

    const std::pair<const char*, const char*> cases[] = {
        {"UPSAVE|12", "upsave|12"}, {"downsave|70000|X", "downsave|70000"}};
    for (const auto& [verb, bytes] : cases) {
        SCOPED_TRACE(verb);
        const pid_t pid = client.start({verb});
        const auto stream = listener.accept(5000);
        ASSERT_TRUE(stream) << "no connection came";
        EXPECT_EQ(ravizo::testing::readUntilClosed(*stream, 3000), bytes);
        EXPECT_EQ(client.waitForExit(pid), 0);
    }
}

TEST_F(HandOver, SaveRequestsReachTheRunningClientWhileAnArchiveIsUnderWay) {
    TransferListener listener;
    ASSERT_TRUE(listener.listening());
    runClient(kUser);
    writeFile(client.file("SaveTmp.zip"), "PK archive under way");
    runVerb("DOWNSAVE|7");
    const auto stream = listener.accept(5000);
    ASSERT_TRUE(stream) << "the request was dropped while an archive existed";
    EXPECT_EQ(ravizo::testing::readUntilClosed(*stream, 3000), "downsave|7");
    EXPECT_EQ(ravizo::testing::readFile(client.file("SaveTmp.zip")), "PK archive under way");
}

TEST_F(HandOver, ARunningClientWithoutAUserTakesNoRequest) {
    TransferListener listener;
    ASSERT_TRUE(listener.listening());
    runClient("");
    runVerb("UPSAVE|12");
    EXPECT_FALSE(listener.accept(1500));
}

TEST_F(HandOverToEngine, FavouritesChangeOnTheEngineAndInTapwell) {
    runClient(kUser);
    runVerb("ADDLOVEGAME|12");
    EXPECT_EQ(engineFavourites("12|"), "getlovegame|12|");
    runVerb("ADDLOVEGAME|305");
    EXPECT_EQ(engineFavourites("12|305|"), "getlovegame|12|305|");
    runVerb("DELLOVEGAME|12");
    EXPECT_EQ(engineFavourites("305|"), "getlovegame|305|");
    EXPECT_EQ(tapwell(client.programFolder(), "LOVEGAME", "IDLIST"), "305|");
}

TEST_F(HandOverToEngine, WithoutALoggedInClientTheVerbIsANormalStart) {
    // A client at its login window: the verb ends the process and sends nothing.
    runClient("");
    runVerb("ADDLOVEGAME|12");
    EXPECT_EQ(tapwell(client.programFolder(), "LOVEGAME", "IDLIST"), "");
    EXPECT_EQ(engineFavourites("12|", 3000), "getlovegame|");

    // No client at all: the process becomes the client.
    ravizo::testing::ScratchClient alone;
    writeFile(alone.file("Server.ini"), "[SYSTEM]\r\nIP=127.0.0.1\r\n");
    writeFile(alone.file("Data/Tapwell.ini"), "[UserHabit]\r\nIME=pinyin\r\n");
    for (const char* verb : {"ADDLOVEGAME|12", "UPHABIT"}) {
        SCOPED_TRACE(verb);
        const pid_t pid = alone.start({verb});
        ASSERT_TRUE(alone.waitUntilServing()) << "the start did not become the client";
        EXPECT_TRUE(alone.running(pid));
        alone.kill(pid);
    }
    EXPECT_EQ(engineFavourites("12|", 3000), "getlovegame|");
    EXPECT_EQ(ravizo::testing::request(std::string("downhabit|ime|") + kUser, 500), std::nullopt);
}

TEST_F(HandOverToEngine, HabitsGoToTheEngineAndEmptyTextsMakeItForgetThem) {
    writeFile(client.file("Data/Tapwell.ini"),
              "[UserHabit]\r\nIME=pinyin|wubi\r\nURL=http://a.example/|http://b.example/\r\n");
    runClient(kUser);
    runVerb("UPHABIT");
    // The engine answers "downhabit" only for a habit it has, so a missing reply means
    // "none" and a present one may be slow on a loaded machine.
    const auto habit = [](const char* kind, int timeoutMs = 5000) {
        return ravizo::testing::request(std::string("downhabit|") + kind + "|" + kUser,
                                        timeoutMs);
    };
    // The two habits travel in separate datagrams: wait for both, in no order.
    EXPECT_TRUE(waitUntil([&] { return habit("ime", 300) && habit("url", 300); }, 15000));
    EXPECT_EQ(habit("ime"), "downhabit|ime|\r\npinyin|wubi");
    EXPECT_EQ(habit("url"), "downhabit|url|\r\nhttp://a.example/|http://b.example/");

    writeFile(client.file("Data/Tapwell.ini"), "");
    runVerb("UPHABIT");
    EXPECT_TRUE(waitUntil([&] { return !habit("ime", 300) && !habit("url", 300); }, 15000));
    EXPECT_EQ(habit("ime", 1000), std::nullopt);
    EXPECT_EQ(habit("url", 1000), std::nullopt);
}

}  // namespace
