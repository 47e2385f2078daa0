#include "client/session/downloadlist.h"

#include <QByteArray>
#include <algorithm>
#include <string>
#include <vector>

#include "client/util/bytes.h"
#include "common/paths.h"

namespace ravizo::client {

namespace {

// The selected items' own relative paths, leaving out any that cannot be inside.
std::vector<std::string> normalizedSelection(const QStringList& selected) {
    std::vector<std::string> out;
    for (const QString& name : selected) {
        const std::optional<std::string> inside = ravizo::normalizedInside(name.toStdString());
        if (inside && !inside->empty()) out.push_back(*inside);
    }
    return out;
}

bool atOrBelow(const std::string& path, const std::string& item) {
    return path == item ||
           (path.size() > item.size() && path.starts_with(item) && path[item.size()] == '\\');
}

}  // namespace

std::optional<QStringList> downloadTargets(std::string_view listPayload, const QString& target,
                                           const QStringList& selected) {
    if (listPayload.empty()) return std::nullopt;
    QByteArray list(listPayload.data(), static_cast<qsizetype>(listPayload.size()));
    if (!unpackBytes(list)) return std::nullopt;
    const QString text = fromUtf8Bytes(list);
    list.clear();
    const QStringList names = text.isEmpty() ? QStringList() : text.split(u'*');
    const std::vector<std::string> items = normalizedSelection(selected);
    QStringList out;
    out.reserve(names.size());
    for (const QString& name : names) {
        const std::optional<std::string> inside = ravizo::normalizedInside(name.toStdString());
        bool chosen = false;
        if (inside && !inside->empty())
            for (const std::string& item : items)
                if ((chosen = atOrBelow(*inside, item))) break;
        out.push_back(chosen ? target + QString::fromStdString(*inside) : QString());
    }
    return out;
}

QStringList notListed(const QStringList& targets, const QString& target,
                      const QStringList& selected) {
    std::vector<std::string> written;
    written.reserve(static_cast<std::size_t>(targets.size()));
    for (const QString& path : targets)
        if (path.startsWith(target)) written.push_back(path.mid(target.size()).toStdString());
    QStringList out;
    for (const QString& name : selected) {
        const std::optional<std::string> item = ravizo::normalizedInside(name.toStdString());
        bool came = false;
        if (item && !item->empty())
            for (const std::string& path : written)
                if ((came = atOrBelow(path, *item))) break;
        if (!came) out.append(name);
    }
    return out;
}

}  // namespace ravizo::client
