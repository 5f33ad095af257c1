#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QStringList>

// A private X server for one test: Xvfb picks a free display number itself
// (-displayfd), so tests running side by side never collide. The server runs with
// -noreset, so state set by short-lived clients (xrandr monitors) survives them.
// It is killed when the object goes away.
class XvfbServer
{
public:
    // `extraArguments` go to Xvfb as they are, e.g. {"-extension", "MIT-SHM"} to leave
    // shared memory out.
    explicit XvfbServer(QSize screenSize = QSize(1280, 800), int depth = 24, const QStringList &extraArguments = {});
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // False when Xvfb is missing or did not come up; error() says why.
    bool isRunning() const { return !m_display.isEmpty(); }
    QString error() const { return m_error; }

    // ":N", for DISPLAY or xcb_connect.
    QString display() const { return m_display; }
    // The caller's environment with DISPLAY pointing here and Qt set to draw through xcb.
    QProcessEnvironment environment() const;

    // Runs an X client (xrandr, xdpyinfo, ...) against this server and waits for it.
    // Returns false, with its output in error(), when it fails.
    bool run(const QString &program, const QStringList &arguments);

    // The first window whose name matches `namePattern` (xdotool's regular expression),
    // waiting for it to appear; empty when none does within a minute.
    QString windowNamed(const QString &namePattern);

    // Ends the server now, as a crash or a logout would for its clients.
    void stop();

private:
    QProcess m_process;
    QString m_display;
    QString m_error;
};
