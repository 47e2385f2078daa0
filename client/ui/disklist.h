// The disk browser's icon list: DiskListModel owns the entries (text and image index) and
// the images; DiskListView shows them as large icons, several selectable at once, and turns
// the user's gestures into signals: a double-click on a selected entry, the Delete key,
// the right button released, and local files or folders dropped on it. A drop is answered
// as a copy when the drop handler takes it and ignored otherwise, never as a move: a source
// that honours a move would delete the guest's originals. UI thread only.
#pragma once

#include <QAbstractListModel>
#include <QListView>
#include <QStringList>
#include <functional>
#include <vector>

#include "client/ui/listing.h"

namespace ravizo::client {

class DiskListModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Entry {
        QString text;
        int image = kFolderImage;
        EntryKind kind = EntryKind::Folder;  // the image alone does not tell ("README")
    };

    explicit DiskListModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

    // Replaces the entries; files get their images from images().
    void show(const std::vector<ListingEntry>& listing);
    const std::vector<Entry>& entries() const { return entries_; }
    ImageList& images() { return images_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    std::vector<Entry> entries_;
    ImageList images_;
};

class DiskListView : public QListView {
    Q_OBJECT

public:
    // Takes local paths (native form) dropped on the list; true when they will be sent.
    using DropHandler = std::function<bool(const QStringList& paths)>;

    explicit DiskListView(QWidget* parent = nullptr);

    // Without a handler every drop is refused.
    void setDropHandler(DropHandler handler) { dropHandler_ = std::move(handler); }

    // Rows of the selected entries, in list order.
    std::vector<int> selectedRows() const;

signals:
    // Double-click, left or right button, on an entry that is selected.
    void entryActivated(int row);
    void deletePressed();
    void rightButtonReleased(const QPoint& globalPosition);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    DropHandler dropHandler_;
};

}  // namespace ravizo::client
