// Remote paths as the command line writes them ("/" is the top of the guest's disk, "/a/b"
// the folder or file b inside a) and as the protocol carries them ("\" for the top, "\a\"
// for a folder, "\a\b" for an item). A remote path is refused unless every component is a
// name the protocol can carry: no "..", no "\" "*" "|" ":" or control characters. Stateless.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace ravizo::cli {

struct RemotePath {
    QStringList components;  // empty for the top

    bool isTop() const { return components.isEmpty(); }
    // The protocol's folder path: "\" or "\a\b\".
    QString folder() const;
    // The folder holding the item, as a folder path ("\" for an item at the top).
    QString parentFolder() const;
    // The last component ("" for the top).
    QString name() const;
    // The way the command line writes it: "/" or "/a/b".
    QString display() const;
};

// The remote path written as `text`; a missing leading "/" is allowed ("a/b" is "/a/b"),
// empty and "." components are dropped. nullopt when a component cannot be carried.
std::optional<RemotePath> parseRemotePath(const QString& text);

// True when `name` can travel as one component of a path or a file list: not empty, not
// "." or "..", no "\", "/", "*", "|", ":" or control characters, at most 255 bytes of UTF-8.
bool isCarriableName(const QString& name);

}  // namespace ravizo::cli
