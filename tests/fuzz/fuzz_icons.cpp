// Empty images in place of client/ui/icons.cpp for the targets that parse replies: the
// parsers never draw, and the real icons would pull in the skin and the window code.
#include "client/ui/icons.h"

namespace ravizo::client {

QIcon folderIcon() { return {}; }
QIcon parentFolderIcon() { return {}; }
QIcon fileIcon(const QString&) { return {}; }

}  // namespace ravizo::client
