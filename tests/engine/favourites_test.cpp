// Favourite games and habit texts against the real engine, stored in the user's SYSTEM.INI.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/profile.h"
#include "support/engine_process.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n";
constexpr int kNoReplyMs = 400;

class Favourites : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.start());
        ASSERT_TRUE(registerAndLogin("ALICE", "Secret1"));
    }

    std::string systemIni() const { return engine_.storageRoot() + "ALICE/SYSTEM.INI"; }
    std::string stored(std::string_view section, std::string_view key) const {
        return profile::get(systemIni(), section, key);
    }
    // Sends a command that has no reply; waiting for the reply that must not come also gives
    // its worker the time to finish.
    static void send(const std::string& text) {
        EXPECT_EQ(request(text, kNoReplyMs), std::nullopt) << text;
    }

    EngineProcess engine_{kIni};
};

TEST_F(Favourites, GameListKeepsEveryIdOnceWithItsFinalBar) {
    struct Step {
        const char* command;  // "" = just look
        const char* list;
    } steps[] = {
        {"", ""},
        {"addlovegame|ALICE|12", "12|"},
        {"addlovegame|ALICE|305", "12|305|"},
        {"addlovegame|ALICE|12", "12|305|"},   // already there
        {"dellovegame|ALICE|1", "12|305|"},    // whole elements, not prefixes
        {"dellovegame|ALICE|", "12|305|"},     // the final bar stays
        {"addlovegame|ALICE|7\r\n8", "12|305|"},  // could not be stored as one element
        {"dellovegame|ALICE|12", "305|"},
        {"dellovegame|ALICE|305", ""},
        {"addlovegame|alice|9", "9|"},
    };
    for (const Step& s : steps) {
        if (*s.command) send(s.command);
        EXPECT_EQ(request("getlovegame|ALICE"), std::string("getlovegame|") + s.list) << s.command;
        EXPECT_EQ(stored("LOVEGAME", "IDLIST"), s.list) << s.command;
    }
    EXPECT_EQ(readFile(systemIni()).substr(0, 2), "\xFF\xFE") << "stays UTF-16LE";
}

TEST_F(Favourites, HabitsAreStoredWholeAndEmptyTextDeletesThem) {
    send("uphabit|ime|ALICE|\r\n中文|拼音");
    send("uphabit|url|ALICE|\r\nhttp://a.example/|http://b.example/");
    EXPECT_EQ(stored("IME", "IMELIST"), "中文|拼音");
    EXPECT_EQ(stored("URL", "URLLIST"), "http://a.example/|http://b.example/");
    EXPECT_EQ(request("downhabit|ime|ALICE"), "downhabit|ime|\r\n中文|拼音");
    EXPECT_EQ(request("downhabit|url|ALICE"),
              "downhabit|url|\r\nhttp://a.example/|http://b.example/");
    // Any kind but "ime" is the browser list, and the reply echoes the kind as sent.
    EXPECT_EQ(request("downhabit|URL|ALICE"),
              "downhabit|URL|\r\nhttp://a.example/|http://b.example/");

    send("uphabit|ime|ALICE|no line end");  // no text part: nothing changes
    EXPECT_EQ(stored("IME", "IMELIST"), "中文|拼音");

    send("uphabit|ime|ALICE|\r\n");
    EXPECT_EQ(stored("IME", "IMELIST"), "");
    EXPECT_EQ(readFile(systemIni()).find(std::string("I\0M\0E\0L\0", 8)), std::string::npos);
    EXPECT_EQ(request("downhabit|ime|ALICE", kNoReplyMs), std::nullopt);
    EXPECT_EQ(stored("URL", "URLLIST"), "http://a.example/|http://b.example/");
}

TEST_F(Favourites, MissingSettingsFile) {
    fs::remove(systemIni());
    EXPECT_EQ(request("getlovegame|ALICE"), "getlovegame|");
    EXPECT_EQ(request("downhabit|url|ALICE", kNoReplyMs), std::nullopt);
    send("dellovegame|ALICE|12");
    send("uphabit|ime|ALICE|\r\n");
    EXPECT_FALSE(fs::exists(systemIni())) << "nothing to remove creates nothing";
    send("addlovegame|ALICE|12");
    EXPECT_EQ(readFile(systemIni()), "[LOVEGAME]\r\nIDLIST=12|\r\n");
}

}  // namespace
}  // namespace ravizo::testing
