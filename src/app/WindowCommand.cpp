#include "app/Commands.h"

#include "app/GlintmereApp.h"
#include "app/MainWindow.h"
#include "app/TrayIcon.h"
#include "store/Persistence.h"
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
    GlintmereApp app(&captures);

    prepareWindowLook();
    QQmlApplicationEngine engine;
    QString error;
    QQuickWindow *window = loadMainWindow(engine, app, &error);
    if (!window) {
        std::fprintf(stderr, "glintmere: %s\n", qPrintable(error));
        return 1;
    }
    const auto tray = attachTrayIcon(*app.brisel(), *window);
    window->show();
    return QGuiApplication::exec();
}

} // namespace glintmere
