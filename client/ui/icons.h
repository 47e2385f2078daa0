// The client's pictures. The program's own (window icon, folder, parent folder, the tool
// glyphs of the disk browser, the information mark) are drawn here as vector shapes at
// every size asked for, so they look the same on every platform. File-type icons come from
// the MIME database and the icon theme, by name pattern alone. UI thread only.
#pragma once

#include <QIcon>
#include <QString>

namespace ravizo::client {

// The program icon: a folder on a blue tile.
QIcon appIcon();
// A closed folder (the list's image 1).
QIcon folderIcon();
// A folder with an arrow pointing up (the list's image 0, the ".." entry).
QIcon parentFolderIcon();
// A round blue mark with an "i", for information lines.
QIcon infoIcon();

// The pictures of the disk browser's buttons, in button order, and of its refresh item.
enum class ToolGlyph { NewFolder, Up, Download, Upload, Delete, Password, Hide, Exit, Refresh };
QIcon toolIcon(ToolGlyph glyph);

// The icon of the file type named by `pattern` ("*.txt", "*.JPG"): the theme's icon for the
// MIME type the pattern matches, else its generic icon, else a drawn page labelled with the
// extension. No file is read. Never a null icon.
QIcon fileIcon(const QString& pattern);

}  // namespace ravizo::client
