#include "app/Commands.h"

#include "app/GlintmereApp.h"
#include "app/MainWindow.h"
#include "app/TrayIcon.h"
#include "store/Persistence.h"
#include "views/StorageSettings.h"
#include "views/StoreCaptures.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <cstdio>

namespace glintmere {

int runWindow()
{
    // The store first: a store that cannot be loaded ends the program before any
    // window exists.
    PersistenceController &store = PersistenceController::shared();
    StoreCaptures captures(store);
    StorageSettings storage(store.container().path(),
                            [&store](const RetentionPolicy &policy) { store.setRetention(policy); });
    GlintmereApp app(&captures);
    app.setStorage(&storage);

    prepareWindowLook();
    QQmlApplicationEngine engine;
    QString error;
    QQuickWindow *window = loadMainWindow(engine, app, &error);
    if (!window) {
        std::fprintf(stderr, "glintmere: %s\n", qPrintable(error));
        return 1;
    }
    const auto tray = attachTrayIcon(*app.brisel(), *window);
    if (tray) {
        QObject::connect(tray.get(), &TrayIcon::deleteRecentRequested, &captures, &StoreCaptures::deleteRecent);
        QObject::connect(tray.get(), &TrayIcon::settingsRequested, window,
                         [window] { QMetaObject::invokeMethod(window, "openSettings"); });
    }
    window->show();
    return QGuiApplication::exec();
}

} // namespace glintmere
