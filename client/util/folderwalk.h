// The one folder walker of the client: what an upload of a folder sends and what a game-save
// backup packs are both the files below a folder whose names match a wildcard pattern.
// Stateless; UI thread (the walk lets pending Qt events run every 50 entries, as every long
// step of the client does).
#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <functional>

namespace ravizo::client {

// Calls `visit` for every entry directly in `folder` (client form) whose name matches
// `pattern` (listingMatch), hidden and system ones too, in name order, then walks each
// matching sub-folder the same way, depth first. Folders reached through symbolic links are
// visited but not entered. Only folders and files count: a link that leads nowhere is a file
// (one that cannot be read); pipes, sockets and devices are left out, since opening one could
// block. `path` is the entry's path in client form. Nothing is visited when the folder does
// not exist.
using FolderVisitor = std::function<void(const QFileInfo& entry, const QString& path)>;
void walkFolder(const QString& folder, const QString& pattern, const FolderVisitor& visit);

// Whether `entry` (one visited by walkFolder) is a file rather than a folder.
bool isWalkedFile(const QFileInfo& entry);

// The files walkFolder visits, in its order: what a game-save backup packs.
QStringList filesBelow(const QString& folder, const QString& pattern);

}  // namespace ravizo::client
