// RMenu: the never-shown window that carries the disk browser's context menu. menua1 pops
// up over the list (refresh, the upload submenu menua3, download, delete); menua3 also pops
// up alone under the upload button. Captions come from section "Mavrel" at login, one
// entry per item, also when the entry is missing (the item then has no caption).
// UI thread only.
#pragma once

#include <QWidget>

class QAction;
class QMenu;

namespace ravizo::client {

class mLanguage;

class RMenu : public QWidget {
    Q_OBJECT

public:
    explicit RMenu(QWidget* parent = nullptr);

    // Captions of menua2 to menua7 from section "Mavrel".
    void setCaptions(const mLanguage& language);

    QMenu* mainMenu() const { return menua1_; }
    QMenu* uploadMenu() const { return menua3_; }

signals:
    void refreshChosen();
    void uploadFolderChosen();
    void uploadFilesChosen();
    void downloadChosen();
    void deleteChosen();

private:
    QMenu* menua1_ = nullptr;
    QAction* menua2_ = nullptr;
    QMenu* menua3_ = nullptr;
    QAction* menua4_ = nullptr;
    QAction* menua5_ = nullptr;
    QAction* menua6_ = nullptr;
    QAction* menua7_ = nullptr;
};

}  // namespace ravizo::client
