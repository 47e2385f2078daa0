// What the disk browser makes of the engine's replies, apart from any window: the entries
// of a "dirlist" reply, the numbers of a "usersize" reply and the images of the list with
// their per-extension cache. Stateless functions; ImageList is one window's. UI thread only
// (icons are GUI objects).
#pragma once

#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

namespace ravizo::client {

// The list's image indices double as the entry's kind.
inline constexpr int kParentImage = 0;  // ".."
inline constexpr int kFolderImage = 1;  // a folder, or a file named without "."
inline constexpr int kFirstFileImage = 2;

enum class EntryKind { Parent, Folder, File };

struct ListingEntry {
    QString text;
    EntryKind kind;
    bool operator==(const ListingEntry&) const = default;
};

// The entries of a "dirlist" reply ("dirlist|*" then name "|1*" per folder, name "|0*" per
// file) shown for `currentPath`: ".." unless the path is the top "\" alone, then the
// folders, then the files, each in reply order. An element counts as a folder when it is
// at least 3 characters long and its field 2 has the value 1, as a file when at least 4
// long with value 0; so a one-character file name is not shown.
std::vector<ListingEntry> parseListing(const QString& reply, const QString& currentPath);

struct Usage {
    float quota = 0;  // megabytes
    float used = 0;
    float freeSpace() const { return quota - used; }
};

// Field 2 (quota) and 3 (used) of a "usersize" reply; nullopt unless both are numbers.
std::optional<Usage> parseUsage(const QString& reply);

// The space line: freeLabel, " ", free "0.00", " MB", totalLabel, quota "0.00", " MB".
QString usageLine(const QString& freeLabel, const QString& totalLabel, const Usage& usage);

// The large-icon images of the disk list: parent and folder first, then one image per
// file extension (upper case), fetched with fileIcon() the first time it appears.
class ImageList {
public:
    ImageList();

    // The image of a file name: kFolderImage without ".", else the extension's image.
    int imageForFile(const QString& name);
    QIcon icon(int index) const { return icons_.value(index); }
    int size() const { return static_cast<int>(icons_.size()); }
    // Forgets every file-type image.
    void clear();

private:
    QList<QIcon> icons_;
    QHash<QString, int> iconCache_;  // upper-case extension -> index
};

}  // namespace ravizo::client
