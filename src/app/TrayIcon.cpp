#include "app/TrayIcon.h"

#include "capture/Brisel.h"

#include <QEvent>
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
    , m_warningIcon(QStringLiteral(":/glintmere/tray/warning.svg"))
    , m_open(tr("Open Glintmere"))
    , m_pauseShort(tr("Pause for 5 minutes"))
    , m_pauseHour(tr("Pause for 1 hour"))
    , m_pauseDay(tr("Pause until tomorrow"))
    , m_startAtLogin(tr("Start at login"))
    , m_deleteMenu(tr("Delete recent captures"))
    , m_settings(tr("Settings…"))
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
    const std::pair<QString, int> recent[] = {{tr("Delete the last 5 minutes"), 5 * 60},
        {tr("Delete the last hour"), 3600}, {tr("Delete the last day"), 86400}};
    for (const auto &[text, seconds] : recent) {
        QAction *action = m_deleteMenu.addAction(text);
        connect(action, &QAction::triggered, this, [this, seconds = seconds] { emit deleteRecentRequested(seconds); });
    }
    m_menu.addMenu(&m_deleteMenu);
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
    connect(&m_startAtLogin, &QAction::toggled, this, &TrayIcon::setStartAtLogin);
    connect(&m_quit, &QAction::triggered, this, &TrayIcon::quitRequested);
    connect(&m_settings, &QAction::triggered, this, &TrayIcon::settingsRequested);
    connect(&m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            emit openWindowRequested();
    });
    connect(&engine, &Brisel::isOnChanged, this, &TrayIcon::showCaptureState);
    connect(&engine, &Brisel::pauseChanged, this, &TrayIcon::showCaptureState);
    connect(&engine, &Brisel::blockedReasonChanged, this, &TrayIcon::showCaptureState);
    // The settings window switches start at login too: show what is on disk.
    connect(&m_menu, &QMenu::aboutToShow, this, [this] {
        const QSignalBlocker blocker(&m_startAtLogin);
        m_startAtLogin.setChecked(m_autostart.isEnabled());
    });
    showCaptureState();
}

TrayIcon::~TrayIcon() = default;

QList<QAction *> TrayIcon::deleteRecentActions() const
{
    return m_deleteMenu.actions();
}

void TrayIcon::showCaptureState()
{
    const bool on = m_engine.isOn();
    const bool recording = on && !m_engine.isHoldingOff();
    m_icon.setIcon(recording ? m_recordingIcon : m_pausedIcon);
    m_icon.setToolTip(!on ? tr("Glintmere — paused")
            : recording   ? tr("Glintmere — recording")
                          : tr("Glintmere — %1").arg(m_engine.pauseText()));
    // While the user's pause runs, the item ends it; otherwise it switches capture.
    QString why = m_engine.pauseText();
    if (!why.isEmpty())
        why[0] = why[0].toLower();
    m_capture.setText(m_engine.isPaused() ? tr("Resume recording (%1)").arg(why)
            : on                          ? tr("Stop recording")
                                          : tr("Start recording"));
    m_capture.setEnabled(on || m_engine.blockedReason().isEmpty());
    for (QAction *pause : pauseActions())
        pause->setEnabled(on || m_engine.blockedReason().isEmpty());
    if (!m_problem.isEmpty()) {
        m_icon.setIcon(m_warningIcon);
        m_icon.setToolTip(tr("Glintmere — %1").arg(m_problem));
    }
}

void TrayIcon::showProblem(const QString &problem)
{
    m_problem = problem;
    showCaptureState();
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

namespace {

// Quits when the window is closed while no tray is there to keep the program in. Asked
// at each close, not once at start: started at login, the program can come up before
// the panel that hosts the tray, and its icon shows there once the panel does.
class QuitWithoutTray : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close && !QSystemTrayIcon::isSystemTrayAvailable())
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

std::unique_ptr<TrayIcon> attachTrayIcon(Brisel &engine, QWindow &window)
{
    QGuiApplication::setQuitOnLastWindowClosed(false);
    auto tray = std::make_unique<TrayIcon>(engine);
    window.installEventFilter(new QuitWithoutTray(tray.get()));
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
