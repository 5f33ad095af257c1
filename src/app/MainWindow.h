#pragma once

#include <QString>

#include <memory>

class QQmlApplicationEngine;
class QQuickWindow;

namespace glintmere {

class GlintmereApp;

// Sets the look every window shares: the Fusion style (it follows the system
// palette on any desktop), an icon theme that has the toolbar's symbols, and drawing
// in software unless the environment picks a graphics API. Call before any window.
void prepareWindowLook();

// Loads the main window for `app` into `engine`, not yet shown. Null, with the
// reason in `error`, when the window cannot be built.
QQuickWindow *loadMainWindow(QQmlApplicationEngine &engine, GlintmereApp &app, QString *error = nullptr);

// Lets the window's graphics, scene graph, native window, caches and freed heap go
// back to the system whenever it is hidden (closed to the tray); they are made again
// on showing.
void releaseMemoryWhileHidden(QQmlApplicationEngine &engine, QQuickWindow &window);

// Lets the picture decoders go when an export starts (the next picture asked for
// opens what it needs).
void releaseDecodersWhileExporting(QQmlApplicationEngine &engine, GlintmereApp &app);

} // namespace glintmere
