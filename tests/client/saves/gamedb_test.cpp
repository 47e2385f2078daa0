// The look-up of a game's install folder in the café's real Jet file.
#include "client/saves/gamedb.h"

#include <gtest/gtest.h>

#include "qt_gtest.h"
#include "support/temp_dir.h"

namespace ravizo::client {
namespace {

using ravizo::testing::TempDir;
using ravizo::testing::writeFile;

// SAVES_FIXTURES is a string literal, so the path is joined at compile time.
const QString kDatabase = QStringLiteral(SAVES_FIXTURES "/ZarUdaVuru.mdb");

// A game whose path is NULL, or an empty text, still counts as Found with an empty path; only a
// missing row gives NoSuchGame. The last id, 70000 + 2^32, checks that the id is not cut to 32
// bits either, which would have found 70000's row.
TEST(GameDatabase, FindsTheInstallFolderOfEveryGameByItsIdAndOnlyThere) {
    const struct {
        qint64 id;
        GamePathLookup::Status status;
        QString path;
    } cases[] = {
        // GameClass comes first in the catalogue and shares ids 0, 7 and 12.
        {12, GamePathLookup::Found, QStringLiteral("D:\\Games\\Alpha\\")},
        {305, GamePathLookup::Found, QStringLiteral("E:\\Online\\Beta Game\\")},
        {7, GamePathLookup::Found, QStringLiteral("D:\\游戏\\天空\\")},
        {0, GamePathLookup::Found, QStringLiteral("C:\\Zero\\")},
        {70000, GamePathLookup::Found, QStringLiteral("F:\\Big\\")},
        {41, GamePathLookup::Found, QString()},  // NULL
        {42, GamePathLookup::Found, QString()},  // empty text
        {99, GamePathLookup::NoSuchGame, QString()},
        {65535, GamePathLookup::NoSuchGame, QString()},
        {-1, GamePathLookup::NoSuchGame, QString()},
        {4464, GamePathLookup::NoSuchGame, QString()},  // 70000 cut to 16 bits
        {70000 + (qint64(1) << 32), GamePathLookup::NoSuchGame, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const GamePathLookup result = lookupGamePath(kDatabase, c.id);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.path, c.path);
    }
    // Compares the raw UTF-8 bytes, so the non-Latin folder name is checked byte for byte, not
    // only through QString equality.
    EXPECT_EQ(lookupGamePath(kDatabase, 7).path.toUtf8(),
              QByteArray::fromHex("443a5ce6b8b8e6888f5ce5a4a9e7a9ba5c"));
}

// A missing file, a file of zeros, a text file and an empty name all give Unreadable, never
// NoSuchGame.
TEST(GameDatabase, AFileThatIsNoGameDatabaseIsUnreadable) {
    TempDir dir;
    writeFile(dir / "zeros.mdb", std::string(8192, '\0'));
    writeFile(dir / "text.mdb", "select GamePath from GameList where id=12");
    for (const char* name : {"missing.mdb", "zeros.mdb", "text.mdb", ""}) {
        SCOPED_TRACE(name);
        // An empty case name passes a null QString, not the scratch folder's path.
        const QString file = *name ? QString::fromStdString(dir / name) : QString();
        EXPECT_EQ(lookupGamePath(file, 12).status, GamePathLookup::Unreadable);
    }
}

// The "Data Source" key matches in any letter case, its value ends at the following ";", and a
// text without the key gives an empty file name.
TEST(GameDatabase, TheFileIsTheDataSourceOfTheConnectionText) {
    const struct {
        const char* connection;
        const char* file;
    } cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\\srv\\client\\Data\\ZarUdaVuru.mdb",
         "\\srv\\client\\Data\\ZarUdaVuru.mdb"},
        {"data source=C:\\Disk\\Data\\x.mdb; Provider=Jet", "C:\\Disk\\Data\\x.mdb"},
        {"Provider=Microsoft.Jet.OLEDB.4.0", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(databaseFileOf(QString::fromUtf8(c.connection)), QString::fromUtf8(c.file))
            << c.connection;
}

}  // namespace
}  // namespace ravizo::client
