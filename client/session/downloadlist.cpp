#include "client/session/downloadlist.h"

#include <algorithm>

#include "common/codec.h"
#include "common/paths.h"

namespace ravizo::client {

namespace {

// An engine's list packs to about two bytes a name (numbered names, deep common folders);
// far more names per byte is a frame made to cost the receiver, not a download.
constexpr std::size_t kMaxNamesPerPackedByte = 16;

// The selected items' own relative paths, leaving out any that cannot be inside.
std::vector<std::string> normalizedSelection(const QStringList& selected) {
    std::vector<std::string> out;
    for (const QString& name : selected) {
        const std::optional<std::string> inside = ravizo::normalizedInside(name.toStdString());
        if (inside && !inside->empty()) out.push_back(*inside);
    }
    return out;
}

bool atOrBelow(std::string_view path, std::string_view item) {
    return path == item ||
           (path.size() > item.size() && path.starts_with(item) && path[item.size()] == '\\');
}

}  // namespace

QString DownloadTargets::operator[](qsizetype index) const {
    const std::string_view name = relative(index);
    if (name.empty()) return {};
    return target_ + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

std::string_view DownloadTargets::relative(qsizetype index) const {
    const std::size_t i = static_cast<std::size_t>(index);
    const std::uint32_t start = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(names_).substr(start, ends_[i] - start);
}

void DownloadTargets::reserve(std::size_t names) { ends_.reserve(names); }

void DownloadTargets::append(std::string_view relative) {
    names_.append(relative);
    ends_.push_back(static_cast<std::uint32_t>(names_.size()));
}

std::optional<DownloadTargets> downloadTargets(std::string_view listPayload,
                                               const QString& target,
                                               const QStringList& selected) {
    if (listPayload.empty()) return std::nullopt;
    const std::optional<std::string> unpacked = ravizo::unpackBytes(listPayload);
    if (!unpacked) return std::nullopt;
    // The text without its last byte, the NUL a well-formed sender appended.
    const std::string_view text =
        unpacked->size() <= 1 ? std::string_view()
                              : std::string_view(*unpacked).substr(0, unpacked->size() - 1);
    DownloadTargets out(target);
    if (text.empty()) return out;
    const std::size_t names = static_cast<std::size_t>(std::ranges::count(text, '*')) + 1;
    if (names > listPayload.size() * kMaxNamesPerPackedByte) return std::nullopt;
    out.reserve(names);
    const std::vector<std::string> items = normalizedSelection(selected);
    // Name by name, each read as UTF-8 as the whole text would be ("*" is never inside a
    // character), without a list of them all.
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find('*', start), text.size());
        const std::string_view raw = text.substr(start, end - start);
        const std::string name =
            QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())).toStdString();
        const std::optional<std::string> inside = ravizo::normalizedInside(name);
        bool chosen = false;
        if (inside && !inside->empty())
            for (const std::string& item : items)
                if ((chosen = atOrBelow(*inside, item))) break;
        out.append(chosen ? std::string_view(*inside) : std::string_view());
        if (end == text.size()) break;
        start = end + 1;
    }
    return out;
}

QStringList notListed(const DownloadTargets& targets, const QStringList& selected) {
    QStringList out;
    for (const QString& name : selected) {
        const std::optional<std::string> item = ravizo::normalizedInside(name.toStdString());
        bool came = false;
        if (item && !item->empty())
            for (qsizetype i = 0; i < targets.size() && !came; ++i)
                came = atOrBelow(targets.relative(i), *item);
        if (!came) out.append(name);
    }
    return out;
}

}  // namespace ravizo::client
