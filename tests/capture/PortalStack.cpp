#include "PortalStack.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <csignal>
#include <sys/prctl.h>

namespace {

const QString portalProgram = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString permissionStoreProgram = QStringLiteral("/usr/libexec/xdg-permission-store");
const QString desktopName = QStringLiteral("glintmere-test");

bool busNameOwned(const QString &address, const QString &name)
{
    const QString connectionName = QStringLiteral("portal-stack-probe");
    bool owned = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(address, connectionName);
        owned = bus.isConnected() && bus.interface()->isServiceRegistered(name);
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return owned;
}

} // namespace

PortalStack::PortalStack(const QString &runDir)
    : m_runDir(runDir)
{
    QDir().mkpath(runDir);
    const QString runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString busSocket = runDir + QStringLiteral("/bus");
    const QString busAddress = QStringLiteral("unix:path=") + busSocket;
    qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress.toUtf8());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.remove(QStringLiteral("PIPEWIRE_REMOTE"));

    // A bus that starts no services by itself: every process on it is one of ours, so that
    // each is stopped and reaped here (the system's session services would start the
    // document portal, which leaves a FUSE helper behind).
    QFile busConfig(runDir + QStringLiteral("/bus.conf"));
    if (!busConfig.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(busConfig.fileName());
        return;
    }
    busConfig.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(busAddress)
            .toUtf8());
    busConfig.close();
    start(QStringLiteral("dbus-daemon"), QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + busConfig.fileName(), QStringLiteral("--nofork"),
            QStringLiteral("--nopidfile")},
        environment);
    if (!waitFor(QStringLiteral("the session bus"), [&] { return QFileInfo::exists(busSocket); }))
        return;
    // The portal keeps the screen-cast choices (behind the restore tokens) in it.
    start(QStringLiteral("xdg-permission-store"), permissionStoreProgram, {QStringLiteral("--replace")}, environment);
    if (!waitFor(QStringLiteral("the permission store"),
            [&] { return busNameOwned(busAddress, QStringLiteral("org.freedesktop.impl.portal.PermissionStore")); }))
        return;

    start(QStringLiteral("pipewire"), QStringLiteral("pipewire"), {}, environment);
    if (!waitFor(
            QStringLiteral("PipeWire"), [&] { return QFileInfo::exists(runtimeDir + QStringLiteral("/pipewire-0")); }))
        return;
    start(QStringLiteral("wireplumber"), QStringLiteral("wireplumber"), {}, environment);

    start(QStringLiteral("fake-screencast"), QString::fromUtf8(GLINTMERE_FAKE_SCREENCAST),
        {QString::fromLatin1(backendName)}, environment);
    if (!waitFor(QStringLiteral("the fake ScreenCast backend"),
            [&] { return busNameOwned(busAddress, QString::fromLatin1(backendName)); }))
        return;

    // The portal reads its backends from *.portal files and picks those meant for the
    // desktop named in XDG_CURRENT_DESKTOP.
    const QString portalDir = runDir + QStringLiteral("/portals");
    QDir().mkpath(portalDir);
    QFile portalFile(portalDir + QStringLiteral("/glintmere-test.portal"));
    if (!portalFile.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write %1").arg(portalFile.fileName());
        return;
    }
    portalFile.write(
        QStringLiteral("[portal]\nDBusName=%1\nInterfaces=org.freedesktop.impl.portal.ScreenCast;\nUseIn=%2\n")
            .arg(QString::fromLatin1(backendName), desktopName)
            .toUtf8());
    portalFile.close();
    QProcessEnvironment portalEnvironment = environment;
    portalEnvironment.insert(QStringLiteral("XDG_DESKTOP_PORTAL_DIR"), portalDir);
    portalEnvironment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), desktopName);
    start(QStringLiteral("xdg-desktop-portal"), portalProgram,
        {QStringLiteral("--replace"), QStringLiteral("--verbose")}, portalEnvironment);
    waitFor(QStringLiteral("xdg-desktop-portal"),
        [&] { return busNameOwned(busAddress, QStringLiteral("org.freedesktop.portal.Desktop")); });
}

PortalStack::~PortalStack()
{
    // Last started, first stopped: the portal before its backend, the bus last.
    for (auto it = m_processes.rbegin(); it != m_processes.rend(); ++it) {
        QProcess *process = it->second.get();
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

QProcess *PortalStack::start(
    const QString &name, const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment);
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardOutputFile(m_runDir + QLatin1Char('/') + name + QStringLiteral(".log"));
    process->setStandardErrorFile(m_runDir + QLatin1Char('/') + name + QStringLiteral(".log"), QIODevice::Append);
    // Should the test process die without cleaning up, its helpers go with it.
    process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    process->start();
    if (!process->waitForStarted(5000) && m_error.isEmpty())
        m_error = QStringLiteral("cannot start %1 (%2): %3").arg(name, program, process->errorString());
    m_processes.emplace_back(name, std::move(process));
    return m_processes.back().second.get();
}

bool PortalStack::waitFor(const QString &what, const std::function<bool()> &ready, int timeoutMs)
{
    if (!m_error.isEmpty())
        return false;
    const QDeadlineTimer deadline(timeoutMs);
    while (!ready()) {
        for (const auto &[name, process] : m_processes) {
            if (process->state() == QProcess::NotRunning) {
                m_error = QStringLiteral("%1 exited (status %2) while waiting for %3")
                              .arg(name)
                              .arg(process->exitCode())
                              .arg(what);
                return false;
            }
        }
        if (deadline.hasExpired()) {
            m_error = QStringLiteral("%1 did not come up within %2 s").arg(what).arg(timeoutMs / 1000);
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

QString PortalStack::error() const
{
    QString text = m_error;
    for (const auto &[name, process] : m_processes) {
        QFile log(m_runDir + QLatin1Char('/') + name + QStringLiteral(".log"));
        if (log.open(QIODevice::ReadOnly))
            text += QStringLiteral("\n--- %1:\n%2").arg(name, QString::fromUtf8(log.readAll().right(2000)));
    }
    return text;
}
