/*
 * Runs Qt file dialogs and turns their choices into the client's path texts. A folder ends in a
 * backslash; several files become their folder followed by zero-separated names. browseForFolder
 * starts at the desktop when that folder exists, else at the home folder. pickFiles passes "*.*"
 * to Qt as "*".
 */
#include "client/util/pickers.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include "client/util/paths.h"

namespace ravizo::client {

namespace {

constexpr QChar kZero = u'\0';

QString startFolderForBrowse() {
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    return QFileInfo(desktop).isDir() ? desktop : QDir::homePath();
}

}  // namespace

QString folderSelectionText(const QString& folder) {
    // indexOf gives -1 when there is no zero character and left(-1) keeps the whole text;
    // otherwise everything from the first zero on is dropped.
    QString path = toClientPath(folder.left(folder.indexOf(kZero)));
    // A size of 1 is the POSIX root \, which already is its own separator.
    if (path.size() > 1 && !path.endsWith(u'\\')) path += u'\\';
    return path;
}

QString fileSelectionText(const QStringList& files) {
    if (files.isEmpty()) return {};
    if (files.size() == 1) return toClientPath(files.first());
    // Root folders keep their separator (C:\), others have none, as the system dialog gives.
    QString text = toClientPath(QFileInfo(files.first()).absolutePath());
    for (const QString& file : files) text += kZero + QFileInfo(file).fileName();
    return text;
}

QString browseForFolder(QWidget* owner) {
    QFileDialog dialog(owner, QString(), startFolderForBrowse());
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return folderSelectionText(dialog.selectedFiles().first());
}

QString pickFiles(QWidget* owner, const QString& filter, const QString& initialFolder,
                  bool multiple) {
    // Only exactly "*.*" is replaced by "*", which matches every name; any other filter is both
    // shown and used as given.
    const bool allFiles = filter == QStringLiteral("*.*");
    const QString label = allFiles ? QStringLiteral("All File") : filter;
    const QString pattern = allFiles ? QStringLiteral("*") : filter;
    // A blank folder gives a null start, which leaves the starting folder to Qt.
    const QString start =
        initialFolder.trimmed().isEmpty() ? QString() : toNativePath(initialFolder);
    QFileDialog dialog(owner, QStringLiteral("File Open"), start,
                       QStringLiteral("%1 (%2)").arg(label, pattern));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted) return {};
    return fileSelectionText(dialog.selectedFiles());
}

}  // namespace ravizo::client
