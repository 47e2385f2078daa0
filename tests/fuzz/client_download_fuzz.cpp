// The client's reading of a download's list frame (downloadTargets) on any bytes, judged by a
// rule of this file's own. Input: byte 0 picks how the rest is read (even: the list text,
// packed here as the engine packs it; odd: the frame's bytes as they come), then the
// selected items, "*"-separated, up to the first line end, then the list.
//
// Every name written lands inside the download folder, at or below one of the selected
// items once "\" and "/" are one separator and empty and "." parts are gone; it holds no
// ".." part, drive form, control character or part over 255 bytes. For a packed list each
// name is written exactly when that rule allows it, at that place, and nowhere otherwise.
// Never a crash or a hang.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>
#include <QStringList>

#include "client/session/downloadlist.h"
#include "common/codec.h"

namespace {

using Parts = std::vector<std::string>;

const QString kTarget = QStringLiteral("\\home\\guest\\Downloads\\");
constexpr std::string_view kNativeTarget = "/home/guest/Downloads";

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    std::abort();
}

Parts splitAtSeparators(std::string_view path) {
    Parts out(1);
    for (char c : path) {
        if (c == '\\' || c == '/')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

bool controlFree(std::string_view text) {
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

bool driveForm(std::string_view part) {
    const char c = part.empty() ? '\0' : part[0];
    return part.size() >= 2 && part[1] == ':' &&
           ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
}

// The parts of a relative path that stays inside the folder it is joined to, or nullopt.
std::optional<Parts> insideParts(std::string_view path) {
    if (!controlFree(path)) return std::nullopt;
    Parts out;
    for (std::string& part : splitAtSeparators(path)) {
        if (part == ".." || driveForm(part) || part.size() > 255) return std::nullopt;
        if (!part.empty() && part != ".") out.push_back(std::move(part));
    }
    return out;
}

bool atOrBelow(const Parts& path, const Parts& item) {
    if (item.empty() || path.size() < item.size()) return false;
    for (std::size_t i = 0; i < item.size(); ++i)
        if (path[i] != item[i]) return false;
    return true;
}

// Where the rule puts `name`: its parts, or nullopt when it is written nowhere.
std::optional<Parts> expectedPlace(std::string_view name, const std::vector<Parts>& items) {
    const std::optional<Parts> parts = insideParts(name);
    if (!parts || parts->empty()) return std::nullopt;
    for (const Parts& item : items)
        if (atOrBelow(*parts, item)) return parts;
    return std::nullopt;
}

// What any written path must be, whatever the list said.
void checkWritten(const QString& path, const std::vector<Parts>& items) {
    if (!path.startsWith(kTarget)) fail("outside the download folder: " + path.toStdString());
    const std::string relative = path.mid(kTarget.size()).toStdString();
    if (relative.find('/') != std::string::npos) fail("\"/\" kept: " + relative);
    const std::optional<Parts> parts = insideParts(relative);
    if (!parts) fail("leaves the folder: " + relative);
    for (const std::string& part : splitAtSeparators(relative))
        if (part.empty() || part == ".") fail("not in normal form: " + relative);
    bool selected = false;
    for (const Parts& item : items) selected = selected || atOrBelow(*parts, item);
    if (!selected) fail("written but not selected: " + relative);
    // Joined to the folder and resolved lexically, it is still below the folder.
    std::string native = relative;
    for (char& c : native)
        if (c == '\\') c = '/';
    const std::filesystem::path root(kNativeTarget);
    const std::string joined = (root / native).lexically_normal().string();
    if (!joined.starts_with(std::string(kNativeTarget) + "/")) fail("resolves outside: " + joined);
}

std::string joined(const Parts& parts) {
    std::string out;
    for (const std::string& part : parts) out += (out.empty() ? "" : "\\") + part;
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool packed = data[0] % 2 == 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t lineEnd = input.find('\n');
    const std::string_view selection = input.substr(0, lineEnd);
    const std::string_view list =
        lineEnd == std::string_view::npos ? std::string_view() : input.substr(lineEnd + 1);

    // The function sees the items as texts; the rule judges the same texts' bytes.
    const QStringList selected =
        QString::fromUtf8(selection.data(), static_cast<qsizetype>(selection.size())).split(u'*');
    std::vector<Parts> items;
    for (const QString& item : selected)
        if (std::optional<Parts> parts = insideParts(item.toStdString()); parts && !parts->empty())
            items.push_back(*parts);

    const std::string frame =
        packed ? ravizo::packBytes(std::string(list) + '\0') : std::string(list);
    const std::optional<ravizo::client::DownloadTargets> paths =
        ravizo::client::downloadTargets(frame, kTarget, selected);
    // A packed list is refused only when it names far more files than its packed size could.
    const bool costly = packed && std::count(list.begin(), list.end(), '*') + 1 >
                                      static_cast<std::ptrdiff_t>(frame.size() * 16);
    if (!paths) {
        if (packed && !costly) fail("a packed list refused");
        return 0;
    }
    if (costly) fail("a list of far more names than its size could hold read");
    for (qsizetype i = 0; i < paths->size(); ++i)
        if (!(*paths)[i].isEmpty()) checkWritten((*paths)[i], items);
    if (!packed) return 0;

    const QString text = QString::fromUtf8(list.data(), static_cast<qsizetype>(list.size()));
    const QStringList names = text.isEmpty() ? QStringList() : text.split(u'*');
    if (paths->size() != names.size()) fail("not one place per listed name");
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::string name = names[i].toStdString();
        const std::optional<Parts> place = expectedPlace(name, items);
        const QString want = place ? kTarget + QString::fromStdString(joined(*place)) : QString();
        if ((*paths)[i] != want)
            fail("name " + name + ": expected \"" + want.toStdString() + "\", got \"" +
                 (*paths)[i].toStdString() + "\"");
    }
    return 0;
}
