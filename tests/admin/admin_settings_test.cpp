// Settings the engine refuses to start with are refused by ravizo-admin too, with the
// engine's own line, by every command and wherever the tool runs: a relative ROOTDIR must
// not be taken from the tool's working folder, nor an unreadable DISKSIZE as no quota.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "admin_run.h"
#include "support/engine_process.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

// Runs the rest of the scope in `folder`, as an operator who cd'ed there.
class WorkingFolder {
public:
    explicit WorkingFolder(const std::string& folder) : saved_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~WorkingFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

TEST(AdminSettings, WhatTheEngineWillNotStartWithIsRefusedByEveryCommand) {
    const struct {
        const char* what;
        std::string system;
    } cases[] = {
        {"relative root beside a storage folder", "ROOTDIR=storage/\r\nDISKSIZE=100\r\n"},
        {"relative root, quota not a number", "ROOTDIR=storage/\r\nDISKSIZE=abc\r\n"},
        {"Windows drive", "ROOTDIR=D:\\Corvane\\\r\nDISKSIZE=100\r\n"},
        {"quota not a number", "ROOTDIR={root}\r\nDISKSIZE=abc\r\n"},
        {"days not a number", "ROOTDIR={root}\r\nDISKSIZE=100\r\nAUTOCLEAR=30 days\r\n"},
        {"no root at all", "DISKSIZE=100\r\n"},
    };
    const std::string me = getpwuid(geteuid())->pw_name;
    const struct {
        std::vector<std::string> args;
        std::string input;
    } commands[] = {
        {{"accounts"}, ""},
        {{"usage"}, ""},
        {{"cleanup"}, ""},
        {{"passwd", "ALICE", "--stdin"}, "newpass1\n"},
        {{"delete", "ALICE", "--yes"}, ""},
        {{"check"}, ""},
        {{"check", "--repair"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EngineProcess engine("[SYSTEM]\r\n" + c.system + "[ALICE]\r\nPASSWORD=oldpass1\r\n" +
                             "[USERLOGINTIME]\r\nALICE=01-01-2000\r\n");
        // The folder a relative root would be found in, with an account's files.
        const std::string alice = engine.folder() + "/storage/ALICE/Disk/a.txt";
        writeFile(alice, "a");
        ASSERT_EQ(engine.runToExit(), 2);
        const std::string engineLine = engine.errorOutput();
        ASSERT_TRUE(engineLine.starts_with("Corvane: ")) << engineLine;
        ASSERT_EQ(std::count(engineLine.begin(), engineLine.end(), '\n'), 1) << engineLine;
        const std::string reason = engineLine.substr(std::string("Corvane: ").size());

        const std::string before = readFile(engine.settingsPath());
        WorkingFolder there(engine.folder());
        for (const auto& command : commands) {
            std::vector<std::string> args{"--settings", engine.settingsPath(), "--engine-user",
                                          me};
            args.insert(args.end(), command.args.begin(), command.args.end());
            const AdminRun run = admin(args, command.input);
            EXPECT_EQ(run.status, 3) << command.args[0] << ": " << run.out << run.err;
            EXPECT_EQ(run.err, "ravizo-admin: " + reason) << command.args[0];
            if (command.args[0] == "check")
                EXPECT_EQ(run.out, "problem: " + reason);
            else
                EXPECT_EQ(run.out, "") << command.args[0];
        }
        EXPECT_EQ(readFile(engine.settingsPath()), before);
        EXPECT_TRUE(fs::exists(alice));
    }
}

}  // namespace
}  // namespace ravizo::testing
