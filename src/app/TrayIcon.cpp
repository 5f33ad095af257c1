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
    , m_startAtLogin(tr("Start at login"))
    , m_quit(tr("Quit Glintmere"))
{
    m_startAtLogin.setCheckable(true);
    m_startAtLogin.setChecked(m_autostart.isEnabled());
    m_menu.addAction(&m_open);
    m_menu.addAction(&m_capture);
    m_menu.addSeparator();
    m_menu.addAction(&m_startAtLogin);
    m_menu.addSeparator();
    m_menu.addAction(&m_quit);
    m_icon.setContextMenu(&m_menu);

    connect(&m_open, &QAction::triggered, this, &TrayIcon::openWindowRequested);
    connect(&m_capture, &QAction::triggered, &m_engine, &Brisel::toggleCapture);
    connect(&m_startAtLogin, &QAction::toggled, this, &TrayIcon::setStartAtLogin);
    connect(&m_quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openWindowRequested();
    });
    connect(&engine, &Brisel::isOnChanged, this, &TrayIcon::showCaptureState);
    showCaptureState(engine.isOn());
}

TrayIcon::~TrayIcon() = default;

void TrayIcon::showCaptureState(bool on)
{
    m_icon.setIcon(on ? m_recordingIcon : m_pausedIcon);
    m_icon.setToolTip(on ? tr("Glintmere — recording") : tr("Glintmere — paused"));
    m_capture.setText(on ? tr("Stop recording") : tr("Start recording"));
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
    QObject::connect(tray.get(), &TrayIcon::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    tray->show();
    return tray;
}

} // namespace glintmere
