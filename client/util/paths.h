// Path texts of the client. The client builds paths with "\" separators (local paths by
// concatenation on its program folder, remote folders in "\a\b\" form) and turns them into
// native paths only where it touches the file system. On POSIX a local path such as
// /home/u/x is written \home\u\x in client form. Stateless; any thread.
#pragma once

#include <QString>
#include <QStringView>

namespace ravizo::client {

// The text before the last separator ("\" or "/"): C:\a\b.txt and C:\a\ both give C:\a.
// "" when there is none.
QString parentFolder(const QString& path);

// The parent of a remote folder that begins and ends with "\": \a\b\ gives \a\, \a\ gives
// \ and \ gives "" (callers turn "" back into \).
QString upOneFolder(const QString& path);

// The name between the last separator and the one before it: b for both C:\a\b\c.txt
// and C:\a\b\ ("" when the path has no separator).
QString lastFolderName(const QString& path);

// The path as the file system wants it ("\" becomes "/" on POSIX).
QString toNativePath(const QString& path);

// A native path in client form ("/" becomes "\").
QString toClientPath(const QString& nativePath);

// The temporary game-save archive below a program folder: a backup packs into it and a
// restore is received into it; the transfer code sends or fills it.
// Where the client writes at run time (client form), or "" when Data\CONFIG.INI sets no
// WORKDIR. An installed client's program folder is read-only for the guests, and WORKDIR is
// shared by every local account, so each account writes to a folder of its own that no other
// can read or replace: WORKDIR/ravizo-<uid>, else <data home>/ravizo-client, each a real
// folder (no symbolic link) of this user with mode 0700, made so when missing; one found
// otherwise is passed over, never repaired. "" when neither can be had. A Tapwell.ini of
// this user's straight in WORKDIR (an older client's) is moved into the folder, and WORKDIR
// gets a link Tapwell.ini to it for the café's other program unless one is there.
QString runtimeFolder(const QString& programFolder);

// A real folder (not a symbolic link) at `nativePath` owned by this user with mode 0700:
// made so when missing, and checked whether made now or found.
bool ensurePrivateFolder(const QString& nativePath);

// The temporary game-save archive: SaveTmp.zip in the run-time folder, else the program folder.
QString saveArchivePath(const QString& programFolder);

// The file the café's other program shares with the client: Tapwell.ini in the run-time
// folder (WORKDIR's Tapwell.ini, which the package links Data\Tapwell.ini to, leads there),
// else Data\Tapwell.ini.
QString tapwellPath(const QString& programFolder);

// A name against a wildcard pattern: "*" any run of characters, "?" exactly one, every
// other character itself without regard to case; no character classes.
bool wildcardMatch(QStringView name, QStringView pattern);

// The wildcard listing of the system the client's folders and saves come from: wildcardMatch,
// and a pattern ending in ".*" also matches a name without an extension ("save.*" matches
// "save", "*.*" every name). The upload lists and the game saves both match through it.
bool listingMatch(QStringView name, QStringView pattern);

}  // namespace ravizo::client
