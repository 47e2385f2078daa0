/*
 * Converts between the component list and the protocol's backslash forms. Components a and b give
 * the folder "\a\b\", the parent "\a\" and the display form "/a/b". The top has no components and
 * maps to "\" and "/". Parsing skips empty and "." parts but refuses "..", so a path never climbs.
 */
#include "cli/remote_path.h"

namespace ravizo::cli {

QString RemotePath::folder() const {
    QString path = QStringLiteral("\\");
    for (const QString& c : components) path += c + u'\\';
    return path;
}

QString RemotePath::parentFolder() const {
    RemotePath parent = *this;
    if (!parent.components.isEmpty()) parent.components.removeLast();
    return parent.folder();
}

QString RemotePath::name() const { return components.isEmpty() ? QString() : components.last(); }

QString RemotePath::display() const {
    return QStringLiteral("/") + components.join(u'/');
}

bool isCarriableName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    // The limit counts UTF-8 bytes, so a name made of two-byte letters may hold at most 127 of
    // them.
    if (name.toUtf8().size() > 255) return false;
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
        if (c == u'\\' || c == u'/' || c == u'*' || c == u'|' || c == u':') return false;
    }
    return true;
}

std::optional<RemotePath> parseRemotePath(const QString& text) {
    RemotePath path;
    // Example: "//a/./b/" yields the components a and b, while "a/../b" is refused.
    for (const QString& part : text.split(u'/')) {
        if (part.isEmpty() || part == u".") continue;
        if (!isCarriableName(part)) return std::nullopt;
        path.components.append(part);
    }
    return path;
}

}  // namespace ravizo::cli
