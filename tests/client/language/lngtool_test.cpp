// The packer tool as the build and translators run it.
#include <QProcess>
#include <filesystem>

#include "client/language/mlanguage.h"
#include "qt_gtest.h"
#include "support/temp_dir.h"

namespace {

using ravizo::client::mLanguage;

using ravizo::testing::readFile;
using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

// The outcome of one tool run. exitCode stays -1 and errors stays empty when the run does not
// finish in time.
struct ToolRun {
    int exitCode = -1;
    std::string errors;
};

ToolRun lngtool(const QStringList& args) {
    QProcess process;
    process.start(LNGTOOL_BINARY, args);
    // waitForFinished returns false after 30000 ms, and also when the process never started; both
    // cases give the default ToolRun.
    if (!process.waitForFinished(30000)) return {};
    return {process.exitCode(), process.readAllStandardError().toStdString()};
}

QString q(const std::string& s) { return QString::fromStdString(s); }

TEST(Lngtool, PacksAnEditedSourceAndUnpacksItForTranslators) {
    TempDir dir;
    // As an editor may save it: a byte-order mark and LF line ends.
    writeFile(dir / "src.txt",
              "\xEF\xBB\xBF[Login]\nCaption=个人磁盘登录\n[Message]\n1001=个人磁盘\n");
    // --strict accepts this source, so a byte-order mark and LF line ends are not reported as
    // problems.
    ASSERT_EQ(
        lngtool({"pack", "--strict", q(dir / "src.txt"), q(dir / "out/Chinese.lng")}).exitCode, 0);

    mLanguage language;
    ASSERT_TRUE(language.inputLanguage(q(dir / "out/Chinese.lng")));
    EXPECT_EQ(language.getLang("Login", "Caption"), "个人磁盘登录");
    EXPECT_EQ(language.getLang("Message", "1001"), "个人磁盘");

    ASSERT_EQ(lngtool({"unpack", q(dir / "out/Chinese.lng"), q(dir / "back.txt")}).exitCode, 0);
    // Unpacking writes CRLF line ends and no byte-order mark, which is why the result differs from
    // src.txt.
    EXPECT_EQ(readFile(dir / "back.txt"),
              "[Login]\r\nCaption=个人磁盘登录\r\n[Message]\r\n1001=个人磁盘\r\n");
    // Packing the unpacked text again gives the same file.
    ASSERT_EQ(lngtool({"pack", q(dir / "back.txt"), q(dir / "again.lng")}).exitCode, 0);
    // src.txt (BOM and LF) and back.txt (CRLF) pack to identical bytes, so packing ends up with
    // the same bytes whichever of these line ends and byte-order mark forms the source used.
    EXPECT_EQ(readFile(dir / "again.lng"), readFile(dir / "out/Chinese.lng"));
}

TEST(Lngtool, ReportsLinesTheClientWouldIgnore) {
    TempDir dir;
    writeFile(dir / "src.txt",
              "Orphan=before any section\n"
              "[Login]\n"
              "Caption =spaced key\n"
              "a=\n"
              "no equals sign\n"
              "[Mavrel] \n"
              "TxT1=one\n"
              "TxT1=two\n"
              "[Login]\n"
              "\n");
    // In strict mode any reported line makes the run exit with 1, and no output file is written.
    const ToolRun strict = lngtool({"pack", "--strict", q(dir / "src.txt"), q(dir / "out.lng")});
    EXPECT_EQ(strict.exitCode, 1);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.lng"));
    for (const char* expected :
         {"line 1: entry before the first section", "line 3: key \"Caption \" has outer spaces",
          "line 4: not an entry", "line 5: not an entry", "line 6: starts with \"[\"",
          "line 8: key \"TxT1\" already set on line 7",
          "line 9: section [Login] already opened on line 2"})
        EXPECT_NE(strict.errors.find(expected), std::string::npos) << expected << "\n"
                                                                   << strict.errors;
    // The final blank line of the source draws no report.
    EXPECT_EQ(strict.errors.find("line 10"), std::string::npos) << strict.errors;

    // Without --strict the same problems still go to standard error, but the exit code is 0 and
    // the file is written.
    const ToolRun lenient = lngtool({"pack", q(dir / "src.txt"), q(dir / "out.lng")});
    EXPECT_EQ(lenient.exitCode, 0);
    EXPECT_NE(lenient.errors.find("line 1:"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(dir / "out.lng"));
}

TEST(Lngtool, RefusesInputItCannotUse) {
    TempDir dir;
    writeFile(dir / "latin1.txt", "[Login]\r\nCaption=Caf\xE9\r\n");
    writeFile(dir / "plain.lng", "[Login]\r\nCaption=x\r\n");
    writeFile(dir / "keep.txt", "kept");
    // A source that is not valid UTF-8 is refused, and so is a missing source.
    EXPECT_EQ(lngtool({"pack", q(dir / "latin1.txt"), q(dir / "a.lng")}).exitCode, 1);
    EXPECT_EQ(lngtool({"pack", q(dir / "absent.txt"), q(dir / "a.lng")}).exitCode, 1);
    // Unpacking a file that is not packed fails and leaves the existing destination as it was.
    EXPECT_EQ(lngtool({"unpack", q(dir / "plain.lng"), q(dir / "keep.txt")}).exitCode, 1);
    EXPECT_EQ(readFile(dir / "keep.txt"), "kept");
    EXPECT_FALSE(std::filesystem::exists(dir / "a.lng"));
    // Usage errors, such as no arguments or an unknown option like --lenient, give exit code 2,
    // kept apart from 1 for bad input.
    EXPECT_EQ(lngtool({}).exitCode, 2);
    EXPECT_EQ(lngtool({"pack", "--lenient", "a", "b"}).exitCode, 2);
}

}  // namespace
