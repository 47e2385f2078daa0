// Folder commands against the real engine: listings, folder creation, deletion, and paths
// that try to leave the user's Disk folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "support/engine_process.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIni = "[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n";

class Folders : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(engine_.start());
        ASSERT_TRUE(registerAndLogin("ALICE", "Secret1"));
    }

    std::string disk(const std::string& relative = "") const {
        return engine_.storageRoot() + "ALICE/Disk/" + relative;
    }

    // What a listing of `folder` must say: its folders, then its files, each group by name.
    // For the lower-case ASCII names these tests make, byte order is the listing's order.
    static std::string expectedListing(const std::string& folder) {
        std::vector<std::string> folders, files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            (entry.is_directory() && !entry.is_symlink() ? folders : files).push_back(name);
        }
        std::sort(folders.begin(), folders.end());
        std::sort(files.begin(), files.end());
        std::string listing = "dirlist|*";
        for (const std::string& name : folders) listing += name + "|1*";
        for (const std::string& name : files) listing += name + "|0*";
        return listing;
    }

    EngineProcess engine_{kIni};
};

TEST_F(Folders, ListingPutsFoldersFirst) {
    EXPECT_EQ(request("dirlist|ALICE|\\"), "dirlist|*");
    writeFile(disk("b.txt"), "b");
    writeFile(disk("a.txt"), "a");
    fs::create_directories(disk("Games/Sub"));
    writeFile(disk("Games/save.dat"), "s");
    writeFile(disk(".hidden"), "h");

    EXPECT_EQ(request("dirlist|ALICE|\\"), "dirlist|*Games|1*.hidden|0*a.txt|0*b.txt|0*");

    struct Case {
        const char* path;
        std::string reply;
    } cases[] = {
        {"\\Games\\", "dirlist|*Sub|1*save.dat|0*"},
        {"\\Games", "dirlist|*Sub|1*save.dat|0*"},     // the final "\" may be missing
        {"Games\\", "dirlist|*Sub|1*save.dat|0*"},     // so may the first
        {"\\Games\\Sub\\", "dirlist|*"},               // empty folder
        {"\\Missing\\", "dirlist|*"},                  // missing folder
        {"\\a.txt\\", "dirlist|*"},                    // a file is no folder
    };
    for (const Case& c : cases) EXPECT_EQ(request(std::string("dirlist|ALICE|") + c.path), c.reply) << c.path;
}

// Folders, then files, each by name without regard to case as Windows' file system lists
// them (upper-cased, so "_" comes after the letters); names equal but for case in byte
// order. The same every time, whatever order the file system here keeps.
TEST_F(Folders, ListingIsSortedByNameWithoutRegardToCase) {
    const std::vector<std::string> folders = {"2023", "Alpha", "beta", "zeta", "Ωmega"};
    const std::vector<std::string> files = {
        "10.txt",     "9.txt",       "A.txt",    "a.txt",     "apple.txt", "b10.txt",
        "B2.txt",     "Zürich.txt",  "[x].txt",  "_under.txt", "Ärger.txt", "édition.txt",
        "банан.txt",  "Ярлык.txt",   "日本.txt", "😀.txt",    "\xFF" "1.bin", "\xFE" "2.bin"};
    std::string expected = "dirlist|*";
    for (const std::string& name : folders) expected += name + "|1*";
    for (const std::string& name : files) expected += name + "|0*";
    // Made in reverse and interleaved, so no creation order can pass for the sort.
    for (std::size_t i = std::max(folders.size(), files.size()); i-- > 0;) {
        if (i < files.size()) writeFile(disk("d/" + files[i]), "");
        if (i < folders.size()) fs::create_directories(disk("d/" + folders[i]));
    }
    EXPECT_EQ(request("dirlist|ALICE|\\d\\"), expected);
    EXPECT_EQ(request("createfolder|ALICE|\\d\\|Beta2"),
              "dirlist|*2023|1*Alpha|1*beta|1*Beta2|1*zeta|1*Ωmega|1*" +
                  expected.substr(expected.find("10.txt")));
}

TEST_F(Folders, ListingLeavesOutNamesThatBreakItsFormat) {
    fs::create_directories(disk("d"));
    writeFile(disk("d/plain.txt"), "");
    writeFile(disk("d/star*.txt"), "");
    writeFile(disk("d/pipe|1*.txt"), "");
    fs::create_directories(disk("d/bar|folder"));
    EXPECT_EQ(request("dirlist|ALICE|\\d\\"), "dirlist|*plain.txt|0*");
}

TEST_F(Folders, CreateFolder) {
    struct Case {
        const char* parent;
        const char* name;
        const char* made;       // folder that must exist afterwards ("" = none)
        std::string listingOf;  // folder whose listing is the reply
    } cases[] = {
        {"\\", "new", "new", ""},
        {"\\", "x\\y", "x/y", ""},             // nested names make every level
        {"\\", "new", "new", ""},              // exists already: unchanged
        {"\\x\\", "z", "x/z", "x/"},
        {"\\x\\", "a/b", "x/a/b", "x/"},
        {"\\deep\\er\\", "f", "deep/er/f", "deep/er/"},  // a missing parent is made too
    };
    for (const Case& c : cases) {
        auto reply = request(std::string("createfolder|ALICE|") + c.parent + "|" + c.name);
        EXPECT_TRUE(fs::is_directory(disk(c.made))) << c.made;
        EXPECT_EQ(reply, expectedListing(disk(c.listingOf))) << c.parent << c.name;
    }
    EXPECT_EQ(request("dirlist|ALICE|\\").value_or("").rfind("dirlist|*", 0), 0u);
    EXPECT_NE(request("dirlist|ALICE|\\").value_or("").find("x|1*"), std::string::npos);

    // Names no folder may carry are not created; the reply still lists the parent.
    const auto before = snapshotTree(disk());
    for (const char* name : {"a*b", "q?", "x\\<y>", "", "\\", "."}) {
        EXPECT_EQ(request(std::string("createfolder|ALICE|\\|") + name), expectedListing(disk()))
            << name;
    }
    EXPECT_EQ(snapshotTree(disk()), before);
}

TEST_F(Folders, Delete) {
    auto fill = [&] {
        fs::remove_all(disk());
        writeFile(disk("a.txt"), "a");
        writeFile(disk("b.txt"), "b");
        writeFile(disk("F/G/deep.txt"), "d");
        writeFile(disk("F/top.txt"), "t");
    };
    struct Case {
        const char* list;
        std::vector<const char*> gone;
        std::vector<const char*> kept;
    } cases[] = {
        {"\\a.txt*", {"a.txt"}, {"b.txt", "F/top.txt"}},
        {"\\F*", {"F"}, {"a.txt", "b.txt"}},                      // a whole tree
        {"\\a.txt*\\F\\G\\*", {"a.txt", "F/G"}, {"b.txt", "F/top.txt"}},
        {"\\missing*\\b.txt*", {"b.txt"}, {"a.txt", "F/G/deep.txt"}},
        {"\\b.txt", {"b.txt"}, {"a.txt"}},                        // last "*" missing
        {"**", {}, {"a.txt", "b.txt", "F/G/deep.txt"}},
        {"\\*.\\*", {}, {"a.txt", "b.txt", "F/G/deep.txt"}},       // never the Disk folder itself
    };
    for (const Case& c : cases) {
        fill();
        EXPECT_EQ(request(std::string("delit|ALICE|") + c.list), "delitok") << c.list;
        for (const char* path : c.gone) EXPECT_FALSE(fs::exists(disk(path))) << c.list << " " << path;
        for (const char* path : c.kept) EXPECT_TRUE(fs::exists(disk(path))) << c.list << " " << path;
    }
}

TEST_F(Folders, PathsThatLeaveTheDiskFolderTouchNothing) {
    ASSERT_TRUE(registerAndLogin("BOB", "Secret2", kOtherLoopback));  // one account per address
    writeFile(engine_.storageRoot() + "BOB/Disk/secret.txt", "bob's");
    writeFile(engine_.folder() + "/outside/victim.txt", "victim");
    writeFile(disk("own.txt"), "mine");
    fs::create_directory_symlink(engine_.folder() + "/outside", disk("link"));
    const auto before = snapshotTree(engine_.folder());

    struct Case {
        std::string text;
        std::string reply;
    } cases[] = {
        {"dirlist|ALICE|..\\", "dirlist|*"},
        {"dirlist|ALICE|\\..\\..\\BOB\\Disk\\", "dirlist|*"},
        {"dirlist|ALICE|\\..\\", "dirlist|*"},
        {"dirlist|ALICE|C:\\", "dirlist|*"},
        {"dirlist|ALICE|\\link\\", "dirlist|*"},
        {"createfolder|ALICE|\\..\\|evil", "dirlist|*"},
        {"createfolder|ALICE|\\|..\\..\\evil", expectedListing(disk())},
        {"createfolder|ALICE|\\.|.\\..\\evil", expectedListing(disk())},  // ".." only when joined
        {"createfolder|ALICE|\\|C:\\evil", expectedListing(disk())},
        {"createfolder|ALICE|\\link\\|evil", "dirlist|*"},
        {"delit|ALICE|\\..\\..\\BOB*..\\SYSTEM.INI*\\..\\..\\..\\outside*C:\\x*\\link\\victim.txt*",
         "delitok"},
    };
    for (const Case& c : cases) EXPECT_EQ(request(c.text), c.reply) << c.text;
    EXPECT_EQ(snapshotTree(engine_.folder()), before);

    // A link inside the Disk folder is removed itself, never followed.
    EXPECT_EQ(request("delit|ALICE|\\link\\*"), "delitok");
    EXPECT_FALSE(fs::exists(fs::symlink_status(disk("link"))));
    EXPECT_EQ(readFile(engine_.folder() + "/outside/victim.txt"), "victim");
}

}  // namespace
}  // namespace ravizo::testing
