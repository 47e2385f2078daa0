#include "common/profile.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "support/temp_dir.h"

namespace ravizo {
namespace {

using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// isExactName must say exactly which names come back from the file as written, both as a
// section and as a key of a section that other names share.
TEST(Profile, ExactNamesAreTheOnesThatReadBackAsWritten) {
    const std::string_view names[] = {"ALICE", "a b", "A[B", "张三", "[BOB]", "A]B", "A=B",
                                      " ALICE", "ALICE\t", "[X", "", "x\ry", ";C", "C;"};
    for (std::string_view name : names) {
        profile::Document doc = profile::Document::parse("[SHARED]\r\nFIRST=1\r\n");
        doc.write(name, "KEY", "section value");
        doc.write("SHARED", name, "key value");
        doc.write("SHARED", "LAST", "2");
        const profile::Document back = profile::Document::parse(doc.serialize());
        const profile::KeyValues shared = back.listSection("SHARED");
        const std::vector<std::string> sections = back.sections();
        // Blanks around a name are dropped on both sides, so they must be checked in the
        // listings, where the name appears as the file spells it.
        const bool exact = back.get(name, "KEY") == "section value" &&
                           back.get("SHARED", name) == "key value" && shared.size() == 3 &&
                           shared[1].first == name && sections.size() == 2 &&
                           sections[1] == name && back.get("SHARED", "LAST") == "2";
        EXPECT_EQ(profile::isExactName(name), exact) << "'" << name << "'";
    }
}

TEST(Profile, ReadsHandEditedFilesTheWayWindowsDoes) {
    TempDir dir;
    const std::string ini = dir / "a.ini";
    writeFile(ini,
              "top=ignored\n"
              "[System]\n"
              "  RootDir = D:\\store  \n"
              "DiskSize=512\r\n"
              "Quoted=\"  spaced  \"\n"
              "IP=IP\n"
              "Eq=a=b\n"
              "DiskSize=999\n"
              "[ second ]\n"
              "k=v2\n"
              "[SYSTEM]\n"
              "AutoClear=30\n");
    struct Case {
        std::string_view section, key, expected;
    } cases[] = {
        {"SYSTEM", "ROOTDIR", "D:\\store"},  // blanks around names and values, case
        {"system", "disksize", "512"},       // first of two same keys wins
        {"SYSTEM", "QUOTED", "  spaced  "},  // one pair of quotes removed
        {"SYSTEM", "IP", "IP"},
        {"SYSTEM", "EQ", "a=b"},             // split at the first "="
        {"SYSTEM", "AUTOCLEAR", ""},         // the first same-named section wins
        {"SECOND", "K", "v2"},
        {"SYSTEM", "MISSING", ""},
        {"NOSECTION", "K", ""},
        {"", "top", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profile::get(ini, c.section, c.key), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(profile::get(dir / "absent.ini", "SYSTEM", "ROOTDIR"), "");
}

TEST(Profile, ReadsLikeTheFilesHomePlatform) {
    // CR-only line ends, a header with text after its last "]", an unclosed header,
    // comments and single quotes.
    const profile::Document doc = profile::Document::parse(
        "[A] trailing text\r"
        "k1 = 'single quoted'\r"
        "; k2=comment\r"
        "[not a header\r"
        "k3=\"mixed'\r"
        "[x]y] ignored\r"
        "k=inner\r"
        "[B]\r"
        "k=b\r");
    struct Case {
        std::string_view section, key, expected;
    } cases[] = {
        {"A", "k1", "single quoted"},
        {"  A\t", " k1 ", "single quoted"},  // blanks around asked-for names
        {"A", "; k2", "comment"},             // a comment line, read by its name
        {"A", "[not a header", ""},
        {"A", "k3", "\"mixed'"},              // quotes must match to be removed
        {"x]y", "k", "inner"},                // the name runs to the last "]"
        {"B", "k", "b"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(doc.get(c.section, c.key), c.expected) << c.section << "/" << c.key;
    const profile::KeyValues a = doc.listSection("A");
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].first, "k1");
    EXPECT_EQ(a[1].first, "k3");
    EXPECT_EQ(doc.sections(), (std::vector<std::string>{"A", "x]y", "B"}));
}

// Windows reads a comment line as a key when asked for it by name; listings leave it out.
TEST(Profile, KeysWhoseNameBeginsWithASemicolonAreReadByThatName) {
    profile::Document doc = profile::Document::parse(
        "[S]\r\n"
        ";x=1\r\n"
        "  ; spaced = 2\r\n"
        ";bare\r\n"
        "k=v\r\n"
        ";X=second\r\n"
        "[T]\r\n"
        ";x=other section\r\n");
    struct Case {
        std::string_view key, expected;
    } cases[] = {
        {";x", "1"},
        {";X", "1"},             // names without case, the first of two wins
        {" ;x\t", "1"},          // blanks around the asked-for name
        {"; spaced", "2"},
        {";bare", ""},
        {"x", ""},               // the comment's key is ";x", not "x"
        {";", ""},
        {"k", "v"},
    };
    for (const Case& c : cases) EXPECT_EQ(doc.get("S", c.key), c.expected) << c.key;
    EXPECT_EQ(doc.listSection("S"), (profile::KeyValues{{"k", "v"}}));

    doc.write("S", ";x", "9");  // in place, as Windows writes it
    doc.deleteKey("S", "; spaced");
    const profile::Document back = profile::Document::parse(doc.serialize());
    EXPECT_EQ(back.get("S", ";x"), "9");
    EXPECT_EQ(back.get("S", "; spaced"), "");
    EXPECT_EQ(back.get("T", ";x"), "other section");
    EXPECT_EQ(back.listSection("S"), (profile::KeyValues{{"k", "v"}}));
    EXPECT_EQ(doc.serialize(),
              "[S]\r\n;x=9\r\n;bare\r\nk=v\r\n;X=second\r\n[T]\r\n;x=other section\r\n");
    doc.deleteKey("S", ";x");
    EXPECT_EQ(doc.get("S", ";x"), "second");
}

TEST(Profile, WritesThatChangeNothingLeaveTheBytesAlone) {
    TempDir dir;
    const std::string ini = dir / "a.ini";
    const std::string lf = "[S]\nk=v\n; note\n[T]\nx=1";
    writeFile(ini, lf);
    ASSERT_TRUE(profile::write(ini, "S", "k", "v"));
    ASSERT_TRUE(profile::write(ini, " s ", "K", "v"));
    ASSERT_TRUE(profile::deleteKey(ini, "S", "absent"));
    ASSERT_TRUE(profile::deleteSection(ini, "ABSENT"));
    EXPECT_EQ(readFile(ini), lf);
    // A real change is written (in CR LF, as every write is).
    ASSERT_TRUE(profile::write(ini, "S", "k", "w"));
    EXPECT_EQ(readFile(ini), "[S]\r\nk=w\r\n; note\r\n[T]\r\nx=1\r\n");
}

TEST(Profile, WritesInPlaceAppendsAndDeletes) {
    TempDir dir;
    const std::string ini = dir / "Data/new.ini";  // folder exists, file does not
    std::filesystem::create_directories(dir / "Data");
    ASSERT_TRUE(profile::write(ini, "SYSTEM", "ROOTDIR", "D:\\a\\"));
    ASSERT_TRUE(profile::write(ini, "SYSTEM", "DISKSIZE", "512"));
    ASSERT_TRUE(profile::write(ini, "ALICE", "PASSWORD", "x"));
    ASSERT_TRUE(profile::write(ini, "system", "rootdir", "E:\\b\\"));  // in place, old spelling
    ASSERT_TRUE(profile::write(ini, "SYSTEM", "EMPTY", ""));
    EXPECT_EQ(readFile(ini),
              "[SYSTEM]\r\nROOTDIR=E:\\b\\\r\nDISKSIZE=512\r\nEMPTY=\r\n[ALICE]\r\nPASSWORD=x\r\n");

    ASSERT_TRUE(profile::deleteKey(ini, "SYSTEM", "DISKSIZE"));
    ASSERT_TRUE(profile::deleteKey(ini, "SYSTEM", "NOPE"));
    ASSERT_TRUE(profile::deleteSection(ini, "alice"));
    ASSERT_TRUE(profile::deleteSection(dir / "absent.ini", "X"));
    EXPECT_FALSE(std::filesystem::exists(dir / "absent.ini"));
    EXPECT_EQ(readFile(ini), "[SYSTEM]\r\nROOTDIR=E:\\b\\\r\nEMPTY=\r\n");

    // A value is one line: it cannot inject keys or sections.
    ASSERT_TRUE(profile::write(ini, "SYSTEM", "EMPTY", "a\r\n[EVIL]\r\nX=1"));
    EXPECT_EQ(profile::get(ini, "SYSTEM", "EMPTY"), "a");
    EXPECT_TRUE(profile::listSection(ini, "EVIL").empty());
}

TEST(Profile, NewKeyGoesAfterTheLastLineOfItsSection) {
    TempDir dir;
    const std::string ini = dir / "a.ini";
    writeFile(ini, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    ASSERT_TRUE(profile::write(ini, "A", "z", "3"));
    EXPECT_EQ(readFile(ini), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n");
}

// A document edited many times finds its sections without walking the file: after each edit
// it must read what the same bytes read when parsed afresh, as lines come and go before,
// inside and after the sections asked for.
TEST(Profile, EditedDocumentReadsLikeItsBytesParsedAgain) {
    profile::Document doc = profile::Document::parse(
        "[A]\nK=1\n\n[b]\nK=2\n[C]\nK=3\n[B]\nK=dup\nONLY=late\n[D]\nK=4\n");
    const std::vector<std::function<void()>> edits = {
        [&] { doc.write("A", "NEW", "x"); },       // a line before every later header
        [&] { doc.write("B", "K2", "y"); },        // into the first of two "B"
        [&] { doc.deleteKey("A", "K"); },
        [&] { doc.write("E", "K", "5"); },         // a new section at the end
        [&] { doc.write("C", "[Z]", "6"); },       // a key that reads as a header
        [&] { doc.deleteSection("B"); },           // the second "B" reads now
        [&] { doc.write("b", "ONLY", "now"); },
        [&] { doc.deleteMany({"C"}, {{"D", {"K"}}}); },
        [&] { doc.write("D", "K", "7"); },
    };
    for (std::size_t i = 0; i < edits.size(); ++i) {
        edits[i]();
        const profile::Document again = profile::Document::parse(doc.serialize());
        for (const char* section : {"A", "B", "C", "D", "E", "Z", "Z]"})
            for (const char* key : {"K", "K2", "NEW", "ONLY", "[Z]"})
                EXPECT_EQ(doc.get(section, key), again.get(section, key))
                    << "after edit " << i << ": " << section << "/" << key;
        EXPECT_EQ(doc.sections(), again.sections()) << "after edit " << i;
    }
    EXPECT_EQ(doc.get("B", "ONLY"), "now");
    EXPECT_EQ(doc.get("D", "K"), "7");
}

TEST(Profile, ListsSectionsInFileOrder) {
    TempDir dir;
    const std::string ini = dir / "a.ini";
    writeFile(ini, "[USERLOGINTIME]\nALICE=03-07-2024\n\nBOB = 12-31-2023\nodd line\n[X]\n");
    profile::KeyValues expected = {
        {"ALICE", "03-07-2024"}, {"BOB", "12-31-2023"}, {"odd line", ""}};
    EXPECT_EQ(profile::listSection(ini, "userlogintime"), expected);
    EXPECT_TRUE(profile::listSection(ini, "X").empty());
    EXPECT_TRUE(profile::listSection(ini, "NONE").empty());
    EXPECT_EQ(profile::listSections(ini), (std::vector<std::string>{"USERLOGINTIME", "X"}));
}

TEST(Profile, Utf16FileStaysUtf16) {
    TempDir dir;
    const std::string ini = dir / "SYSTEM.INI";
    writeFile(ini, "\xFF\xFE");
    ASSERT_TRUE(profile::write(ini, "LOVEGAME", "GAMELIST", "12|305|"));
    ASSERT_TRUE(profile::write(ini, "IME", "IMELIST", "中文输入法"));
    EXPECT_EQ(profile::get(ini, "lovegame", "gamelist"), "12|305|");
    EXPECT_EQ(profile::get(ini, "IME", "IMELIST"), "中文输入法");
    const std::string bytes = readFile(ini);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\xFF\xFE[\0", 4));
    EXPECT_NE(bytes.find(std::string("\x2D\x4E\x87\x65", 4)), std::string::npos);  // 中文 LE
}

TEST(Profile, EightBitFileStaysEightBit) {
    TempDir dir;
    const std::string ini = dir / "a.ini";
    ASSERT_TRUE(profile::write(ini, "张三", "PASSWORD", "密码"));
    EXPECT_EQ(readFile(ini), "[张三]\r\nPASSWORD=密码\r\n");
    EXPECT_EQ(profile::get(ini, "张三", "password"), "密码");
}

TEST(Profile, LongValuesAreCutAtTheReadLimit) {
    TempDir dir;
    const std::string ini = dir / "a.ini";
    ASSERT_TRUE(profile::write(ini, "S", "K", std::string(70000, 'v')));
    EXPECT_EQ(profile::get(ini, "S", "K").size(), profile::kMaxValueChars);
}

TEST(Profile, ConcurrentWritersLoseNoKeys) {
    TempDir dir;
    const std::string ini = dir / "a.ini";
    auto writer = [&](std::string prefix) {
        for (int i = 0; i < 500; ++i)
            profile::write(ini, "S", prefix + std::to_string(i), std::to_string(i));
    };
    std::thread a(writer, "A"), b(writer, "B");
    a.join();
    b.join();
    auto keys = profile::listSection(ini, "S");
    EXPECT_EQ(keys.size(), 1000u);
    EXPECT_EQ(profile::get(ini, "S", "A499"), "499");
    EXPECT_EQ(profile::get(ini, "S", "B0"), "0");
    // No temporary file is left beside it.
    int files = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

TEST(Profile, EditIsOneStep) {
    TempDir dir;
    const std::string ini = dir / "a.ini";
    auto adder = [&] {
        for (int i = 0; i < 200; ++i)
            profile::edit(ini, [](profile::Document& d) {
                d.write("S", "N", std::to_string(std::stoi("0" + d.get("S", "N")) + 1));
            });
    };
    std::thread a(adder), b(adder);
    a.join();
    b.join();
    EXPECT_EQ(profile::get(ini, "S", "N"), "400");
}

}  // namespace
}  // namespace ravizo
