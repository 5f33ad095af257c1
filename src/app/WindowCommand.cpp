#include "app/Commands.h"

#include "app/AutostartEntry.h"
#include "app/GlintmereApp.h"
#include "app/MainWindow.h"
#include "app/QuitOnSignal.h"
#include "app/SessionCaptureRoad.h"
#include "app/StoreOpening.h"
#include "app/StoreProblem.h"
#include "app/TrayIcon.h"
#include "app/WindowInstance.h"
#include "capture/Brisel.h"
#include "export/RunningExport.h"
#include "store/ArchiveSettings.h"
#include "store/Persistence.h"
#include "store/StorePaths.h"
#include "views/PendingDeletion.h"
#include "views/SettingsModel.h"
#include "views/StorageSettings.h"
#include "views/StoreCaptures.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScopeGuard>

#include <cstdio>

namespace glintmere {

namespace {

// A window that is still starting answers once it is shown.
constexpr int raiseTimeoutMs = 60000;

// Shows why the store cannot be opened (or, for a damaged one, rebuilds it at once,
// as the user asked) and waits for the user: true once the store has been rebuilt,
// false when they quit.
bool askAboutStore(WindowInstance &instance, StoreProblem::Kind kind, const QString &reason, const QString &storePath,
    const QString &capturesPath)
{
    StoreProblem problem(kind, reason, storePath, capturesPath);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    engine.setInitialProperties({{QStringLiteral("problem"), QVariant::fromValue(&problem)}});
    engine.load(QUrl(QStringLiteral("qrc:/Glintmere/app/StoreProblemWindow.qml")));
    auto *dialog
        = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!dialog)
        return false;
    // Later starts meanwhile find the dialog.
    instance.setRequestHandler([dialog](const QByteArray &request, WindowInstance::Answer answer) {
        if (request != WindowInstance::raiseRequest) {
            answer({{QStringLiteral("error"), QStringLiteral("the window cannot open its store")}});
            return;
        }
        dialog->raise();
        dialog->requestActivate();
        answer({{QStringLiteral("raised"), true}});
    });
    const auto forgetDialog = qScopeGuard([&instance] { instance.setRequestHandler(nullptr); });
    QEventLoop loop;
    QObject::connect(&problem, &StoreProblem::decided, &loop, [&loop](bool rebuilt) { loop.exit(rebuilt ? 1 : 0); });
    if (kind == StoreProblem::Kind::Damaged)
        problem.rebuild();
    return loop.exec() == 1;
}

// The store, or none when it cannot be opened and the user chose to quit. Every reason
// also goes to standard error, for logs.
PersistenceController *openStoreOrAsk(WindowInstance &instance, const CaptureDirectory &captures)
{
    const Expected<QString> path = defaultStorePath();
    for (;;) {
        QString reason = path ? QString() : path.error();
        if (path) {
            // Opened on the store's thread: an older store migrating shows its progress.
            StoreOpening opening;
            const auto opened = opening.open(path.value());
            if (opened)
                return opened.value();
            reason = opened.error();
        }
        std::fprintf(stderr, "glintmere: cannot open the store %s: %s\n", path ? qPrintable(path.value()) : "",
            qPrintable(reason));
        if (!askAboutStore(
                instance, StoreProblem::Kind::CannotOpen, reason, path ? path.value() : QString(), captures.path))
            return nullptr;
    }
}

QString captureBlockedReason(const CaptureDirectory &captures, const PersistenceController &store)
{
    if (!captures.writable())
        return captures.problem;
    if (store.isReadOnly())
        return QStringLiteral("the store %1 is read-only").arg(store.container().path());
    return {};
}

// How a window on the store ended: the program's exit status, or the user's wish to
// rebuild the damaged store and open the window again on the new one.
struct WindowEnd
{
    int exitStatus = 0;
    bool rebuildStore = false;
};

WindowEnd runWindowOnStore(WindowInstance &instance, const CaptureDirectory &captures, PersistenceController *store);

} // namespace

int runWindow(const CaptureDirectory &captures)
{
    // One window per user: a later start brings the running one to the front.
    auto instance = WindowInstance::claim();
    if (!instance) {
        const auto raised = askRunningWindow(WindowInstance::raiseRequest, raiseTimeoutMs);
        if (!raised) {
            std::fprintf(stderr, "glintmere: %s, and %s\n", qPrintable(instance.error()), qPrintable(raised.error()));
            return 1;
        }
        std::fprintf(stderr, "glintmere: %s: its window is brought to the front\n", qPrintable(instance.error()));
        return 0;
    }
    instance.value()->listen();

    prepareWindowLook();
    for (;;) {
        PersistenceController *store = openStoreOrAsk(*instance.value(), captures);
        if (!store)
            return 1;
        const WindowEnd end = runWindowOnStore(*instance.value(), captures, store);
        if (!end.rebuildStore)
            return end.exitStatus;
        // The window, the engine and the views are gone: nothing uses the store now.
        const QString path = store->container().path();
        const QString damage = store->damage();
        PersistenceController::closeShared();
        if (!askAboutStore(*instance.value(), StoreProblem::Kind::Damaged, damage, path, captures.path))
            return 1;
    }
}

namespace {

WindowEnd runWindowOnStore(WindowInstance &instance, const CaptureDirectory &captures, PersistenceController *store)
{
    // Saves and deletions run on the store's own thread while the window is up; it is
    // joined last, once the engine's ticks are done and the deletion left for it is.
    if (const auto started = store->startStoreThread(); !started)
        std::fprintf(stderr, "glintmere: the store works on the window's thread: %s\n", qPrintable(started.error()));
    const auto stopStoreThread = qScopeGuard([store] { store->stopStoreThread(); });
    StoreCaptures storeCaptures(*store);
    StorageSettings storage(
        store->container().path(), [store](const RetentionPolicy &policy) { store->setRetention(policy); });
    // Old captures are archived while the window runs, and stop with it: a pass in
    // the middle of a segment gives it up at its next capture.
    store->startBackgroundArchiving(archiveAfterDaysFromSettings());
    storage.setApplyArchiving([store](std::optional<int> days) { store->setArchiveAfterDays(days); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, &storeCaptures, [store, &storeCaptures] {
        storeCaptures.deletion()->carryOut();
        store->stopBackgroundArchiving();
    });
    const AutostartEntry autostart;
    SettingsModel settings(SettingsModel::StartAtLogin {[autostart] { return autostart.isEnabled(); },
        [autostart](bool enabled) { return autostart.setEnabled(enabled); }});
    GlintmereApp app(&storeCaptures, sessionCaptureRoad(captures.path, *store));
    app.setSettings(&settings);
    app.setStorage(&storage);
    Brisel &engine = *app.brisel();
    engine.setBlockedReason(captureBlockedReason(captures, *store));
    app.followSaves(*store);

    QQmlApplicationEngine engineForQml;
    QString error;
    QQuickWindow *window = loadMainWindow(engineForQml, app, &error);
    if (!window) {
        std::fprintf(stderr, "glintmere: %s\n", qPrintable(error));
        return {1};
    }
    const auto tray = attachTrayIcon(engine, *window);
    // A deletion from the tray is asked and offered for undo in the window.
    QObject::connect(tray.get(), &TrayIcon::deleteRecentRequested, window, [window](int seconds) {
        window->show();
        window->raise();
        window->requestActivate();
        QMetaObject::invokeMethod(window, "deleteRecent", Q_ARG(QVariant, seconds));
    });
    // Closing the window or quitting carries out a deletion still waiting for its undo.
    QObject::connect(window, &QWindow::visibleChanged, &storeCaptures, [&storeCaptures](bool visible) {
        if (!visible)
            storeCaptures.deletion()->carryOut();
    });
    QObject::connect(tray.get(), &TrayIcon::settingsRequested, window,
        [window] { QMetaObject::invokeMethod(window, "openSettings"); });
    QObject::connect(&app, &GlintmereApp::problemChanged, tray.get(),
        [&app, tray = tray.get()] { tray->showProblem(app.problem()); });
    tray->showProblem(app.problem());

    // The banner's "Rebuild": this window ends, and the store is rebuilt and opened again.
    WindowEnd end;
    QObject::connect(&app, &GlintmereApp::storeRebuildRequested, &app, [&end] {
        end.rebuildStore = true;
        QCoreApplication::exit(0);
    });

    const auto forgetWindow = qScopeGuard([&instance] { instance.setRequestHandler(nullptr); });
    instance.setRequestHandler([&](const QByteArray &request, WindowInstance::Answer answer) {
        if (request == WindowInstance::raiseRequest) {
            window->show();
            window->raise();
            window->requestActivate();
            answer({{QStringLiteral("raised"), true}});
        } else if (request == WindowInstance::captureRequest) {
            if (!engine.blockedReason().isEmpty())
                answer({{QStringLiteral("error"), QStringLiteral("capture is off: ") + engine.blockedReason()}});
            else
                engine.captureOnce(
                    [answer](const QList<RecordedCapture> &recorded) { answer(captureAnswer(recorded)); });
        } else {
            answer({{QStringLiteral("error"), QStringLiteral("unknown request")}});
        }
    });
    const QuitOnSignal quitOnSignal;
    window->show();
    end.exitStatus = QGuiApplication::exec();
    if (end.rebuildStore) {
        // As when quitting: nothing goes on writing into the store or reading its files.
        QGuiApplication::setQuitOnLastWindowClosed(false);
        engine.stopCapture();
        cancelRunningExports();
        store->stopBackgroundArchiving();
        window->hide();
    }
    return end;
}

} // namespace

} // namespace glintmere
