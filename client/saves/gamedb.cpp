#include "client/saves/gamedb.h"

// GLib first: mdbtools.h includes it inside its own extern "C" block, which breaks GLib's
// C++ templates.
#include <glib.h>
#include <mdbtools.h>

#include <QFile>
#include <algorithm>
#include <memory>
#include <vector>

#include "client/util/paths.h"

namespace ravizo::client {

namespace {

struct HandleCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

// The library writes up to its bind size into every bound buffer, whatever the value.
struct BoundColumn {
    explicit BoundColumn(std::size_t size) : bytes(size + 1, '\0') {}
    std::vector<char> bytes;
    int length = 0;
};

}  // namespace

GamePathLookup lookupGamePath(const QString& databaseFile, qint64 game) {
    // The library takes writable names and leaves them as they are.
    char table[] = "GameList", idColumn[] = "id", pathColumn[] = "GamePath";

    const QByteArray file = QFile::encodeName(toNativePath(databaseFile));
    std::unique_ptr<MdbHandle, HandleCloser> mdb(mdb_open(file.constData(), MDB_NOFLAGS));
    if (!mdb) return {};
    std::unique_ptr<MdbTableDef, TableFreer> games(
        mdb_read_table_by_name(mdb.get(), table, MDB_TABLE));
    if (!games) return {};
    mdb_read_columns(games.get());
    mdb_rewind_table(games.get());

    const std::size_t bindSize = std::max<std::size_t>(mdb->bind_size, MDB_BIND_SIZE);
    BoundColumn id(bindSize), path(bindSize);
    if (mdb_bind_column_by_name(games.get(), idColumn, id.bytes.data(), &id.length) <= 0 ||
        mdb_bind_column_by_name(games.get(), pathColumn, path.bytes.data(), &path.length) <= 0)
        return {};

    while (mdb_fetch_row(games.get())) {
        // Every value arrives as text; a row without an id reads as "" and matches nothing.
        if (id.length <= 0) continue;
        bool isNumber = false;
        const qint64 rowId = QByteArray(id.bytes.data()).trimmed().toLongLong(&isNumber);
        if (!isNumber || rowId != game) continue;
        return {GamePathLookup::Found, QString::fromUtf8(path.bytes.data())};
    }
    return {GamePathLookup::NoSuchGame, {}};
}

QString databaseFileOf(const QString& connection) {
    static const QString kKey = QStringLiteral("Data Source=");
    for (const QString& part : connection.split(u';')) {
        const QString item = part.trimmed();
        if (item.startsWith(kKey, Qt::CaseInsensitive)) return item.mid(kKey.size()).trimmed();
    }
    return {};
}

}  // namespace ravizo::client
