/*
 * Builds the disk browser's context menu inside a host window that is given no size. The top menu,
 * menua1, holds refresh, a separator, the upload submenu menua3 (folder, files), download and
 * delete. Each item only re-emits one of RMenu's signals. Items start with built-in captions, and
 * setCaptions() later overwrites them from the language table, using the same object names the
 * items are given here.
 */
#include "client/ui/rmenu.h"

#include <QAction>
#include <QMenu>

#include "client/language/mlanguage.h"
#include "client/ui/icons.h"
#include "client/ui/skin.h"

namespace ravizo::client {

namespace {

// Adds an action to `menu` and gives it an object name that is also the item's key in section
// "Mavrel". The menu owns the action it creates.
QAction* item(QMenu* menu, const char* name, const QString& caption, const QIcon& icon = {}) {
    QAction* action = menu->addAction(icon, caption);
    action->setObjectName(QLatin1String(name));
    return action;
}

}  // namespace

RMenu::RMenu(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("RMenu"));
    setWindowTitle(QStringLiteral("Form3"));
    resize(0, 0);
    setFont(skin::windowFont());
    setStyleSheet(skin::styleSheet());

    menua1_ = new QMenu(QStringLiteral("menua1"), this);
    menua1_->setObjectName(QStringLiteral("menua1"));
    menua2_ = item(menua1_, "menua2", QStringLiteral("刷新"), toolIcon(ToolGlyph::Refresh));
    menua1_->addSeparator()->setObjectName(QStringLiteral("line1"));
    // menua3 is a QMenu rather than an action, so it is added with addMenu() and carries a title,
    // which is why setCaptions() uses setTitle() for it.
    menua3_ = new QMenu(QStringLiteral("上传"), menua1_);
    menua3_->setObjectName(QStringLiteral("menua3"));
    menua3_->setIcon(toolIcon(ToolGlyph::Upload));
    menua1_->addMenu(menua3_);
    menua4_ = item(menua3_, "menua4", QStringLiteral("目录"), folderIcon());
    menua5_ = item(menua3_, "menua5", QStringLiteral("文件"), fileIcon(QStringLiteral("*.txt")));
    menua6_ = item(menua1_, "menua6", QStringLiteral("下载"), toolIcon(ToolGlyph::Download));
    menua7_ = item(menua1_, "menua7", QStringLiteral("删除"), toolIcon(ToolGlyph::Delete));

    // The menu performs no work itself; whoever connects to these signals decides what each item
    // does.
    connect(menua2_, &QAction::triggered, this, &RMenu::refreshChosen);
    connect(menua4_, &QAction::triggered, this, &RMenu::uploadFolderChosen);
    connect(menua5_, &QAction::triggered, this, &RMenu::uploadFilesChosen);
    connect(menua6_, &QAction::triggered, this, &RMenu::downloadChosen);
    connect(menua7_, &QAction::triggered, this, &RMenu::deleteChosen);
}

void RMenu::setCaptions(const mLanguage& language) {
    // Whatever getLang() returns is set as the caption, with no fallback to the built-in text.
    const auto caption = [&language](const char* key) {
        return language.getLang(QStringLiteral("Mavrel"), QLatin1String(key));
    };
    menua2_->setText(caption("menua2"));
    menua3_->setTitle(caption("menua3"));
    menua4_->setText(caption("menua4"));
    menua5_->setText(caption("menua5"));
    menua6_->setText(caption("menua6"));
    menua7_->setText(caption("menua7"));
}

}  // namespace ravizo::client
