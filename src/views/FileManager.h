#pragma once

#include <QUrl>

namespace glintmere {

// Shows a file selected in its folder in the desktop's file manager (the
// org.freedesktop.FileManager1 service); where no file manager offers that, opens
// the folder with the desktop's default program. Returns false when neither worked.
bool showInFolder(const QUrl &file);

} // namespace glintmere
