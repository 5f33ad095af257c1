#pragma once

#include <QUrl>

namespace glintmere {

class DesktopOpener;

// Shows a file selected in its folder in the desktop's file manager (the
// org.freedesktop.FileManager1 service); where no file manager offers that, or the one
// asked answers with an error, `opener` opens the folder with the desktop's default
// program, and says so when nothing takes it.
void showInFolder(const QUrl &file, DesktopOpener &opener);

} // namespace glintmere
