// The save files of a game: what a backup packs. Stateless; UI thread (the listing lets
// pending Qt events run, as every long step of the client does).
#pragma once

#include <QString>
#include <QStringList>

namespace disk {

// Whether `name` matches the file-name `pattern` ("*" any run of characters, "?" one
// character), without regard to case, as the wildcard listing of the system the saves come
// from matches: "*.*" matches every name, and a pattern ending in ".*" also matches the
// name without an extension ("save.*" matches "save").
bool MatchesSavePattern(const QString& name, const QString& pattern);

// Every file directly in `folder` whose name matches `pattern` (hidden ones too), in name
// order, then the same for each sub-folder whose name matches the pattern, depth first.
// Only files count (a link to nowhere too, as a file that cannot be read), not pipes or
// devices. Paths are in client form (`folder` followed by the relative path). Folders
// reached through symbolic links are not entered. Empty when the folder does not exist.
QStringList ListSaveFiles(const QString& folder, const QString& pattern);

}  // namespace disk
