#include "app/TrayIcon.h"

#include "capture/Brisel.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

Q_LOGGING_CATEGORY(lcTray, "glintmere.ui.tray")

namespace glintmere {

TrayIcon::TrayIcon(Brisel &engine, AutostartEntry autostart, QObject *parent)
    : QObject(parent)
    , m_engine(engine)
    , m_autostart(std::move(autostart))
    , m_recordingIcon(QStringLiteral(":/glintmere/tray/recording.svg"))
    , m_pausedIcon(QStringLiteral(":/glintmere/tray/paused.svg"))
    , m_open(tr("Open Glintmere"))
    , m_pauseShort(tr("Pause for 5 minutes"))
    , m_pauseHour(tr("Pause for 1 hour"))
    , m_pauseDay(tr("Pause until tomorrow"))
    , m_settings(tr("Settings…"))
    , m_startAtLogin(tr("Start at login"))
    , m_quit(tr("Quit Glintmere"))
{
    m_startAtLogin.setCheckable(true);
    m_startAtLogin.setChecked(m_autostart.isEnabled());
    m_menu.addAction(&m_open);
    m_menu.addAction(&m_capture);
    m_menu.addAction(&m_pauseShort);
    m_menu.addAction(&m_pauseHour);
    m_menu.addAction(&m_pauseDay);
    m_menu.addSeparator();
    m_menu.addAction(&m_settings);
    m_menu.addAction(&m_startAtLogin);
    m_menu.addSeparator();
    m_menu.addAction(&m_quit);
    m_icon.setContextMenu(&m_menu);

    connect(&m_open, &QAction::triggered, this, &TrayIcon::openWindowRequested);
    connect(&m_capture, &QAction::triggered, &m_engine, &Brisel::toggleCapture);
    connect(&m_pauseShort, &QAction::triggered, &m_engine, [this] { m_engine.pauseFor(5); });
    connect(&m_pauseHour, &QAction::triggered, &m_engine, [this] { m_engine.pauseFor(60); });
    connect(&m_pauseDay, &QAction::triggered, &m_engine, &Brisel::pauseUntilTomorrow);
    connect(&m_settings, &QAction::triggered, this, &TrayIcon::settingsRequested);
    connect(&m_startAtLogin, &QAction::toggled, this, &TrayIcon::setStartAtLogin);
    connect(&m_quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openWindowRequested();
    });
    connect(&engine, &Brisel::isOnChanged, this, &TrayIcon::showCaptureState);
    connect(&engine, &Brisel::pauseChanged, this, &TrayIcon::showCaptureState);
    showCaptureState();
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::showCaptureState()
{
    const bool recording = m_engine.isOn() && !m_engine.isPaused();
    m_icon.setIcon(recording ? m_recordingIcon : m_pausedIcon);
    if (m_engine.isPaused()) {
        m_icon.setToolTip(tr("Glintmere — %1").arg(m_engine.pauseText().toLower()));
        m_capture.setText(tr("Resume recording (%1)").arg(m_engine.pauseText().toLower()));
    } else {
        m_icon.setToolTip(recording ? tr("Glintmere — recording") : tr("Glintmere — paused"));
        m_capture.setText(recording ? tr("Stop recording") : tr("Start recording"));
    }
}

void TrayIcon::setStartAtLogin(bool enabled)
{
    const Expected<bool> state = m_autostart.setEnabled(enabled);
    if (!state) {
        qCWarning(lcTray) << "start at login:" << state.error();
        m_icon.showMessage(tr("Start at login"), state.error(), QSystemTrayIcon::Warning);
        // Show what is on disk, not what was asked for.
        const QSignalBlocker blocker(&m_startAtLogin);
        m_startAtLogin.setChecked(m_autostart.isEnabled());
    }
}

std::unique_ptr<TrayIcon> attachTrayIcon(Brisel &engine, QWindow &window)
{
    const bool trayHosted = QSystemTrayIcon::isSystemTrayAvailable();
    QGuiApplication::setQuitOnLastWindowClosed(!trayHosted);
    if (!trayHosted)
        return nullptr;
    auto tray = std::make_unique<TrayIcon>(engine);
    QObject::connect(tray.get(), &TrayIcon::openWindowRequested, &window, [&window] {
        window.show();
        window.raise();
        window.requestActivate();
    });
    // The window holds the settings window; it opens it even while hidden in the tray.
    QObject::connect(tray.get(), &TrayIcon::settingsRequested, &window,
                     [&window] { QMetaObject::invokeMethod(&window, "openSettings"); });
    QObject::connect(tray.get(), &TrayIcon::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    tray->show();
    return tray;
}

} // namespace glintmere
