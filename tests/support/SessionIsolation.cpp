// Linked into every test: each runs as it runs on a machine without a desktop, whatever
// session it is started from. A desktop terminal's session bus, system bus, display,
// runtime folder and session names would otherwise reach the program under test (the
// screen-saver and logind lock watches, the X screen, the window's socket, the screen
// source it picks) and change what it prints and does. Tests that need a bus or a
// display start their own (PortalStack, the session lock's private buses, XvfbServer)
// and hand it over explicitly; processes the tests start inherit this environment.

#include <QtGlobal>

#include <cstdlib>

namespace {

void leaveDesktopSession()
{
    for (const char *name : {"DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE",
             "XDG_SESSION_ID", "XDG_SESSION_DESKTOP", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "SESSION_MANAGER",
             "XDG_RUNTIME_DIR", "QT_QPA_PLATFORMTHEME"})
        ::unsetenv(name);
    // Unset, the system bus is the machine's own, and logind on it would tell the
    // lock of the session the test was started in.
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/glintmere-tests-have-no-system-bus", 1);
}

} // namespace

// Before main: Qt and libdbus read these when they first connect.
Q_CONSTRUCTOR_FUNCTION(leaveDesktopSession)
