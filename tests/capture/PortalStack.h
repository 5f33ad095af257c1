#pragma once

#include <QProcess>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

// A desktop's screen-cast machinery without a desktop: a private D-Bus session bus,
// PipeWire and WirePlumber, the fake ScreenCast backend with its video node, and the real
// xdg-desktop-portal using that backend. Construct it before the process first uses D-Bus:
// it points DBUS_SESSION_BUS_ADDRESS at the private bus. Needs HOME and XDG_RUNTIME_DIR set
// to private directories (TestEnvironment). Every process it starts dies with it, and
// with the test process should that crash.
class PortalStack
{
public:
    static constexpr const char *backendName = "org.freedesktop.impl.portal.desktop.glintmere";

    explicit PortalStack(const QString &runDir);
    ~PortalStack();
    PortalStack(const PortalStack &) = delete;
    PortalStack &operator=(const PortalStack &) = delete;

    bool isUp() const { return m_error.isEmpty(); }
    // Why the stack is not up, with the end of every process's log.
    QString error() const;

private:
    QProcess *start(const QString &name, const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment);
    bool waitFor(const QString &what, const std::function<bool()> &ready, int timeoutMs = 15000);

    QString m_runDir;
    QString m_error;
    std::vector<std::pair<QString, std::unique_ptr<QProcess>>> m_processes;
};
