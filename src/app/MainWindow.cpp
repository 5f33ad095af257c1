#include "app/MainWindow.h"

#include "app/GlintmereApp.h"
#include "views/CapturePictures.h"

#include <QFileInfo>
#include <QIcon>
#include <QPixmapCache>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

#include <malloc.h>

namespace glintmere {

void prepareWindowLook()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
    // The windows are lists and pictures, drawn on the processor unless the user picks
    // a graphics API: a GPU driver, or Mesa's software one, stays loaded for as long as
    // the program runs, closed to the tray too, and costs it 70 MB or more.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND") && qEnvironmentVariableIsEmpty("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // Outside a desktop session Qt finds no icon theme; Adwaita is installed with
    // the program and has every symbol the views use.
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == QLatin1String("hicolor"))
        QIcon::setThemeName(QStringLiteral("Adwaita"));
    QIcon::setFallbackThemeName(QStringLiteral("Adwaita"));
    // Platforms without a desktop theme (offscreen, framebuffer) give Qt no icon
    // folders at all; installed themes live in the XDG data folders.
    QStringList searchPaths = QIcon::themeSearchPaths();
    for (const QString &dataDir : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation)) {
        const QString icons = dataDir + QStringLiteral("/icons");
        if (!searchPaths.contains(icons) && QFileInfo(icons).isDir())
            searchPaths << icons;
    }
    QIcon::setThemeSearchPaths(searchPaths);
}

QQuickWindow *loadMainWindow(QQmlApplicationEngine &engine, GlintmereApp &app, QString *error)
{
    // The module is compiled into the program, under the resource root.
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.addImageProvider(QLatin1String(CapturePictureProvider::name), new CapturePictureProvider);
    engine.setInitialProperties({{QStringLiteral("app"), QVariant::fromValue(&app)}});
    engine.load(QUrl(QStringLiteral("qrc:/Glintmere/app/MainWindow.qml")));
    auto *window
        = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window && error)
        *error = QStringLiteral("the main window could not be built");
    if (window) {
        releaseMemoryWhileHidden(engine, *window);
        releaseDecodersWhileExporting(engine, app);
    }
    return window;
}

void releaseDecodersWhileExporting(QQmlApplicationEngine &engine, GlintmereApp &app)
{
    // The export is started from the gallery, whose archived days leave a segment's
    // decoder open with a group of decoded frames (50 MB or more at 1080p); the
    // export's encoder needs the room more, and the sheet covers the pictures.
    QObject::connect(&app, &GlintmereApp::isExportingChanged, &engine, [&engine, &app] {
        if (!app.isExporting())
            return;
        if (auto *pictures
            = dynamic_cast<CapturePictureProvider *>(engine.imageProvider(QLatin1String(CapturePictureProvider::name))))
            pictures->releaseDecoders();
    });
}

void releaseMemoryWhileHidden(QQmlApplicationEngine &engine, QQuickWindow &window)
{
    // Closed to the tray the program records for hours: the scene graph, its graphics
    // context and the decoded thumbnails are built again when the window is next shown.
    window.setPersistentGraphics(false);
    window.setPersistentSceneGraph(false);
    QObject::connect(&window, &QWindow::visibleChanged, &engine, [&engine, &window](bool visible) {
        if (visible)
            return;
        // After the hide has been handled, so that the render loop has let go first.
        QTimer::singleShot(0, &engine, [&engine, &window] {
            if (window.isVisible())
                return;
            window.releaseResources();
            // The native window goes too, and with it the buffer the window is drawn
            // into; showing makes new ones.
            window.destroy();
            if (auto *pictures = dynamic_cast<CapturePictureProvider *>(
                    engine.imageProvider(QLatin1String(CapturePictureProvider::name))))
                pictures->releaseDecoders();
            engine.collectGarbage();
            engine.trimComponentCache();
            QPixmapCache::clear();
            ::malloc_trim(0);
        });
    });
}

} // namespace glintmere
