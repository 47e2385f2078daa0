// ZIP archives of game saves: one entry per file, named by its path relative to a base
// folder with "\" separators, carrying the file's local last-write time.
//
// Both operations stream their data in chunks (memory use does not grow with file size)
// and let pending Qt events run between files and every few MiB, so callers on the UI
// thread must expect their windows to receive events during a call. Paths may be in
// client form ("\" separators). Nothing is shown and nothing throws.
#pragma once

#include <QString>
#include <QStringList>

namespace ravizo::client {

// Writes `files`, in list order, into a new archive at `archive`: deflate at level 1,
// entry name = the file's path with the leading `base` (plus "\") removed, entry time =
// the file's last-write time in local time. The archive is written under a temporary name
// and renamed into place when complete. False, with nothing left behind and an existing
// archive untouched, when the archive cannot be created, a file lies outside `base`, or a
// file cannot be opened or read.
bool zipFiles(const QString& base, const QStringList& files, const QString& archive);

// Unpacks every entry of `archive` below `destination`, creating the destination and any
// missing sub-folders, and gives each file the entry's time (as local time). An entry
// whose name would leave the destination (absolute, "..", drive letter) is skipped, and so
// is one that cannot be read or created; each file is written under a temporary name and
// renamed over an existing one only when complete and its checksum matched. False when the
// archive cannot be opened or its directory is damaged.
bool unzipTo(const QString& destination, const QString& archive);

}  // namespace ravizo::client
