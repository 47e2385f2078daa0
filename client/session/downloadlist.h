// The client's reading of a download's list frame, apart from the connection that carries
// it, so that it can be judged on any bytes. Stateless; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string_view>

namespace ravizo::client {

// Where each file the list frame names is written, in the list's order: `target` (the
// download folder, ending in a separator) joined with the name in normal form, or "" for a
// name that is written nowhere, its data taken in and dropped. A name is written only when
// it stays inside the folder (no "..", drive form or control character) and is one of
// `selected` or lies below one. Nullopt when the frame is empty or not a packed list.
std::optional<QStringList> downloadTargets(std::string_view listPayload, const QString& target,
                                           const QStringList& selected);

// The items of `selected` that no path of `targets` (downloadTargets' answer for `target`)
// is at or below, in selection order: nothing of them came, as the engine leaves out what
// it does not find. An empty folder comes to nothing too; the caller tells them apart.
QStringList notListed(const QStringList& targets, const QString& target,
                      const QStringList& selected);

}  // namespace ravizo::client
