// The client's reading of a download's list frame, apart from the connection that carries
// it, so that it can be judged on any bytes. Stateless; any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ravizo::client {

// Where each file of a download's list is written, in the list's order. The names are kept
// packed in one buffer, so it holds a few bytes per listed name besides the names themselves:
// a small list frame that unpacks to millions of names costs megabytes, not gigabytes.
class DownloadTargets {
public:
    DownloadTargets() = default;
    explicit DownloadTargets(QString target) : target_(std::move(target)) {}

    qsizetype size() const { return static_cast<qsizetype>(ends_.size()); }
    bool isEmpty() const { return ends_.empty(); }
    // `target` joined with the name's normal form, or "" for a name written nowhere.
    QString operator[](qsizetype index) const;
    // The name's normal form below the download folder ("" when written nowhere).
    std::string_view relative(qsizetype index) const;

    void reserve(std::size_t names);
    void append(std::string_view relative);  // "" for a name written nowhere
    const QString& target() const { return target_; }

private:
    QString target_;
    std::string names_;                 // the written names' normal forms, one after another
    std::vector<std::uint32_t> ends_;  // where each listed name ends in names_
};

// Where each file the list frame names is written, in the list's order: `target` (the
// download folder, ending in a separator) joined with the name in normal form, or "" for a
// name that is written nowhere, its data taken in and dropped. A name is written only when
// it stays inside the folder (no "..", drive form or control character) and is one of
// `selected` or lies below one. Nullopt when the frame is empty or not a packed list, or
// names far more files than a packed list of its size could (a frame made to cost memory).
std::optional<DownloadTargets> downloadTargets(std::string_view listPayload,
                                               const QString& target,
                                               const QStringList& selected);

// The items of `selected` that no path of `targets` (downloadTargets' answer) is at or below,
// in selection order: nothing of them came, as the engine leaves out what it does not find.
// An empty folder comes to nothing too; the caller tells them apart.
QStringList notListed(const DownloadTargets& targets, const QStringList& selected);

}  // namespace ravizo::client
