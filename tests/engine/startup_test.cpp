// The real engine reads its settings once at start-up and reports them in "diskinfo".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "common/ports.h"

#include "support/engine_process.h"

namespace ravizo::testing {
namespace {

// The table expects DISKSIZE=100.7 to be reported as 101 and AUTOCLEAR=2.5 as 2. It also expects
// spaces around a value, lowercase section and key names, and bare "\n" line ends to all be
// accepted.
TEST(EngineStartup, ReportsQuotaAndAutoClear) {
    struct Case {
        std::string ini;
        std::string reply;
    } cases[] = {
        {"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\nAUTOCLEAR=30\r\n", "diskinfo|512|30"},
        {"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=100.7\r\nAUTOCLEAR=0\r\n", "diskinfo|101|0"},
        {"[SYSTEM]\r\nROOTDIR={root}\r\n", "diskinfo|0|0"},  // keys not written read as 0
        {"[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE= 64 \r\nAUTOCLEAR=2.5\r\n", "diskinfo|64|2"},
        {"[system]\nrootdir = {root}\ndisksize = 1024\nautoclear = 180\n", "diskinfo|1024|180"},
    };
    for (const Case& c : cases) {
        // Each case starts a fresh engine from its own settings text, so no value carries over
        // from the previous case.
        EngineProcess engine(c.ini);
        ASSERT_TRUE(engine.start()) << c.ini;
        EXPECT_EQ(request("diskinfo"), c.reply) << c.ini;
    }
}

TEST(EngineStartup, CreatesTheStorageRootWithItsParents) {
    // Three folder levels below the root are missing at start, so start-up must create the parents
    // as well as the last folder.
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}deep/er/store\r\nDISKSIZE=512\r\n");
    ASSERT_TRUE(engine.start());
    EXPECT_TRUE(std::filesystem::is_directory(engine.storageRoot() + "deep/er/store"));
}

// Everything in the engine's folder: what a run created.
std::set<std::string> created(const EngineProcess& engine) {
    // The paths are relative to the engine's folder and kept in a set, so two snapshots compare
    // equal regardless of iteration order.
    std::set<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(engine.folder()))
        out.insert(std::filesystem::relative(e.path(), engine.folder()).string());
    return out;
}

std::size_t lineCount(const std::string& text) {
    // Only newline characters are counted: a message without a trailing newline counts as zero
    // lines.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Each bad root must end the engine with exit code 2. The cases cover one that resolves to "/"
// through "..", a drive path, and a relative path.
TEST(EngineStartup, RefusesToRunWithoutAStorageRoot) {
    struct Case {
        const char* ini;  // nullptr: no settings file at all
    } cases[] = {
        {nullptr},
        {""},
        {"[SYSTEM]\r\nDISKSIZE=512\r\n"},
        {"[SYSTEM]\r\nROOTDIR=\r\nDISKSIZE=512\r\n"},
        {"[SYSTEM]\r\nROOTDIR=  \r\n"},
        {"[SYSTEM]\r\nROOTDIR=\\\r\n"},
        {"[SYSTEM]\r\nROOTDIR=/\r\n"},
        {"[SYSTEM]\r\nROOTDIR=/tmp/..\r\n"},
        {"[SYSTEM]\r\nROOTDIR=D:\\Corvane\\\r\n"},  // an older server's drive path
        {"[SYSTEM]\r\nROOTDIR=store\r\n"},            // relative: wherever the engine was started
    };
    for (const Case& c : cases) {
        const std::string label = c.ini ? c.ini : "(no file)";
        EngineProcess engine(c.ini ? c.ini : "");
        // Constructing the process writes a settings file even for empty text, so it is deleted to
        // model a missing file.
        if (!c.ini) std::filesystem::remove(engine.settingsPath());
        // The snapshot taken before the run lets the check at the end prove that a refused start
        // created nothing.
        const std::set<std::string> before = created(engine);
        EXPECT_EQ(engine.runToExit(), 2) << label;
        const std::string err = engine.errorOutput();
        EXPECT_EQ(lineCount(err), 1u) << label << err;
        // No file at all is told as such, not as an empty ROOTDIR.
        EXPECT_NE(err.find(c.ini ? "ROOTDIR" : "cannot read the settings file"), std::string::npos)
            << label << err;
        EXPECT_EQ(created(engine), before) << label;
    }
}

TEST(EngineStartup, ExitsWhenThePortIsTaken) {
    auto holder = net::UdpSocket::bind(kCommandPort);
    ASSERT_TRUE(holder);
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=512\r\n");
    EXPECT_EQ(engine.runToExit(), 3);
    const std::string err = engine.errorOutput();
    EXPECT_EQ(lineCount(err), 1u) << err;
    EXPECT_NE(err.find("11436"), std::string::npos) << err;
    // The port is checked before the storage root is made, so a failed start leaves no folder
    // behind.
    EXPECT_FALSE(std::filesystem::exists(engine.storageRoot()));

    // A second engine beside a running one says the same.
    holder.reset();
    EngineProcess first("[SYSTEM]\r\nROOTDIR={root}\r\n");
    ASSERT_TRUE(first.start());
    // The same `engine` is run again while `first` holds the port. The "0|0" reply comes from
    // `first`, whose settings set no DISKSIZE.
    EXPECT_EQ(engine.runToExit(), 3);
    EXPECT_EQ(request("diskinfo"), "diskinfo|0|0");  // the first one serves on
}

TEST(EngineStartup, EmptiesTheStagingFolder) {
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\n");
    const std::string staging = engine.storageRoot() + ".staging";
    // A leftover part file in staging sits next to a user file. Start-up must empty only the
    // staging folder.
    writeFile(staging + "/upload.part-AbC123", "left by a killed engine");
    writeFile(engine.storageRoot() + "ALICE/Disk/keep.txt", "kept");
    ASSERT_TRUE(engine.start());
    EXPECT_TRUE(std::filesystem::is_directory(staging));
    EXPECT_TRUE(std::filesystem::is_empty(staging));
    EXPECT_EQ(readFile(engine.storageRoot() + "ALICE/Disk/keep.txt"), "kept");
}

}  // namespace
}  // namespace ravizo::testing
