/*
 * Holds listing entries as text, image index and kind, and shows them in a wrapping icon grid with
 * extended selection. The view accepts only drops of local files offered for copying, and passes
 * their paths to dropHandler_, whose answer decides whether the drop is accepted. Its keyboard and
 * mouse overrides emit signals for Delete, for a double-click on an entry that is already selected
 * and for a right-button release. Ctrl+A is handled inside the view as select-all.
 */
#include "client/ui/disklist.h"

#include <QDropEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <algorithm>

#include "client/ui/controls.h"

namespace ravizo::client {

namespace {

// URLs that are not local files are skipped; missing data or data without URLs gives an empty
// list.
QStringList localPaths(const QMimeData* data) {
    QStringList paths;
    if (!data || !data->hasUrls()) return paths;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    return paths;
}

// Local files, offered for copying: an upload copies, whatever the source proposes.
bool offersCopy(const QDropEvent* event) {
    // A drag qualifies only if it offers a copy action and carries at least one local file.
    return (event->possibleActions() & Qt::CopyAction) && !localPaths(event->mimeData()).isEmpty();
}

}  // namespace

void DiskListModel::show(const std::vector<ListingEntry>& listing) {
    beginResetModel();
    entries_.clear();
    entries_.reserve(listing.size());
    for (const ListingEntry& item : listing) {
        // Each entry defaults to the folder image; a parent entry or a file overrides it, and
        // files get their image from their name.
        int image = kFolderImage;
        if (item.kind == EntryKind::Parent) image = kParentImage;
        if (item.kind == EntryKind::File) image = images_.imageForFile(item.text);
        entries_.push_back({item.text, image, item.kind});
    }
    endResetModel();
}

int DiskListModel::rowCount(const QModelIndex& parent) const {
    // The list is flat, so any valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant DiskListModel::data(const QModelIndex& index, int role) const {
    // Rows beyond the entries give an empty value instead of reading out of range.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Entry& entry = entries_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            return entry.text;
        case Qt::ToolTipRole:
            return plainToolTip(entry.text);
        case Qt::DecorationRole:
            return images_.icon(entry.image);
        default:
            return {};
    }
}

Qt::ItemFlags DiskListModel::flags(const QModelIndex& index) const {
    // Only the invalid index, that is, the list as a whole, accepts drops; entries themselves are
    // never drop targets.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    // Entry texts are not editable and entries are not dragged around.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

DiskListView::DiskListView(QWidget* parent) : QListView(parent) {
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setWordWrap(true);
    setTextElideMode(Qt::ElideMiddle);
    setIconSize(QSize(48, 48));
    setGridSize(QSize(100, 86));
    setSpacing(2);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::DropOnly);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setContextMenuPolicy(Qt::NoContextMenu);
}

std::vector<int> DiskListView::selectedRows() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    // The selected rows are sorted ascending so callers get them in listing order, whatever order
    // the selection was made in.
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void DiskListView::keyPressEvent(QKeyEvent* event) {
    // Only an exact Ctrl modifier counts; Ctrl+Shift+A goes on to the default handling.
    if (event->key() == Qt::Key_A && event->modifiers() == Qt::ControlModifier) {
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        emit deletePressed();
        return;
    }
    QListView::keyPressEvent(event);
}

void DiskListView::mouseDoubleClickEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    // A double-click acts only on an entry that is already selected; anywhere else the default
    // handling runs.
    if (index.isValid() && selectionModel() && selectionModel()->isSelected(index)) {
        emit entryActivated(index.row());
        return;
    }
    QListView::mouseDoubleClickEvent(event);
}

void DiskListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class runs first, so the selection is up to date before the signal goes out.
    QListView::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton)
        emit rightButtonReleased(event->globalPosition().toPoint());
}

// Entering uses the same test as moving, so refused drags are never accepted.
void DiskListView::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

void DiskListView::dragMoveEvent(QDragMoveEvent* event) {
    if (!offersCopy(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DiskListView::dropEvent(QDropEvent* event) {
    const QStringList paths = offersCopy(event) ? localPaths(event->mimeData()) : QStringList();
    // Not accepted reaches the source as IgnoreAction, whatever the drop action says.
    if (paths.isEmpty() || !dropHandler_ || !dropHandler_(paths)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

}  // namespace ravizo::client
