#include "app/MainWindow.h"

#include "app/GlintmereApp.h"
#include "views/CapturePictures.h"

#include <QFileInfo>
#include <QIcon>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QStandardPaths>

namespace glintmere {

void prepareWindowLook()
{
    QQuickStyle::setStyle(QStringLiteral("Fusion"));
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
    return window;
}

} // namespace glintmere
