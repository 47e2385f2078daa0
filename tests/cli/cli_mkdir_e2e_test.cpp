// mkdir is done only when the server lists the folder asked for: a nested folder the engine
// could not make below an existing top folder is a failure with its own line, not success.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <filesystem>
#include <string>
#include <vector>

#include "support/engine_process.h"
#include "support/temp_dir.h"

namespace ravizo::testing {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;
    QString out, err;
};

CliRun cli(const QStringList& arguments) {
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("RAVIZO_PASSWORD", "pass1234");
    program.setProcessEnvironment(env);
    program.start(RAVIZO_CLI, QStringList{"--server", "127.0.0.1", "--user", "guest"} + arguments);
    if (!program.waitForFinished(60000)) {
        program.kill();
        program.waitForFinished();
        return {};
    }
    return {program.exitCode(), QString::fromUtf8(program.readAllStandardOutput()),
            QString::fromUtf8(program.readAllStandardError())};
}

TEST(CliMkdir, AFolderTheServerDidNotMakeIsAFailure) {
    EngineProcess engine("[SYSTEM]\r\nROOTDIR={root}\r\nDISKSIZE=50\r\nAUTOCLEAR=30\r\n");
    ASSERT_TRUE(engine.start());
    const CliRun registered = cli({"register"});
    ASSERT_EQ(registered.status, 0) << registered.err.toStdString();
    const std::string disk = engine.storageRoot() + "GUEST/Disk";
    writeFile(disk + "/top/file.txt", "x");
    fs::create_directories(disk + "/opsub");

    std::string deep = "/top";
    for (int level = 0; level < 40; ++level) deep += "/d";
    std::vector<std::string> refused = {
        "/top/file.txt/new",  // a file where a folder must go
        deep,                 // more levels than the engine makes
    };
    // Permissions bind only an engine that does not run as root.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod((disk + "/opsub").c_str(), 0555), 0);
        refused.push_back("/opsub/new");
    }
    for (const std::string& path : refused) {
        const CliRun r = cli({"mkdir", QString::fromStdString(path)});
        EXPECT_EQ(r.status, 1) << path << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith("ravizo-cli: the server did not create the folder " +
                                     QString::fromStdString(path) + ":"))
            << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), 1) << r.err.toStdString();
        EXPECT_EQ(r.out, "");
    }
    EXPECT_FALSE(fs::exists(disk + "/top/d"));
    EXPECT_FALSE(fs::exists(disk + "/opsub/new"));
    chmod((disk + "/opsub").c_str(), 0755);

    // Beside them, a nested folder that can be made is still done.
    const CliRun made = cli({"mkdir", "/opsub/new/newer"});
    EXPECT_EQ(made.status, 0) << made.err.toStdString();
    EXPECT_TRUE(fs::is_directory(disk + "/opsub/new/newer"));
}

}  // namespace
}  // namespace ravizo::testing
