#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QRgb>
#include <QString>

#include <xcb/xcb.h>

#include <memory>

class XvfbServer;

// A window manager (openbox) on an XvfbServer, and plain windows of the test's own on
// it: each a solid colour with raw WM_CLASS and _NET_WM_NAME bytes, so that a test can
// give it any class or title, hostile ones included.
class ManagedWindows
{
public:
    struct WindowSetup
    {
        QRect rect; // where the client area goes (the frame adds decorations around it)
        QRgb colour = 0xff808080;
        QByteArray wmClass; // raw property bytes, e.g. "keepassxc\0KeePassXC\0"
        QByteArray title; // raw _NET_WM_NAME bytes
        bool minimised = false;
    };

    // With `windowManager` false, windows are the root's own children, unmanaged.
    explicit ManagedWindows(const XvfbServer &server, bool windowManager = true);
    ~ManagedWindows();
    ManagedWindows(const ManagedWindows &) = delete;
    ManagedWindows &operator=(const ManagedWindows &) = delete;

    bool isReady() const { return m_error.isEmpty(); }
    QString error() const { return m_error; }

    // Maps the windows in this order (the last one on top and focused) and returns
    // once the window manager has placed them all. False, with error(), if it did not.
    bool show(const QList<WindowSetup> &setups);

    // Changes to a shown window (by its place in the order of show()), as its owner or
    // a window manager makes them; each has reached the server when it returns. Without
    // a window manager, minimised means unmapped with _NET_WM_STATE_HIDDEN, as one sets it.
    bool setTitle(qsizetype index, const QByteArray &title);
    bool setClass(qsizetype index, const QByteArray &wmClass);
    bool move(qsizetype index, const QRect &rect);
    bool setMinimised(qsizetype index, bool minimised);
    bool destroy(qsizetype index);
    // Gives a window the focus: the input focus, or as a window manager says which
    // window is active (_NET_ACTIVE_WINDOW on the root).
    enum class Focus { Input, Active };
    bool focus(qsizetype index, Focus how);

    // The frame of each shown window in root coordinates, read from the server's own
    // tree: the root's child that holds it, border included.
    QList<QRect> frames() const;
    // The shown windows themselves, in the order of show().
    QList<xcb_window_t> clients() const { return m_windows; }
    // Frames of everything on the root, bottom to top (mapped ones only).
    QList<QRect> stackedFrames() const;
    QList<xcb_window_t> topLevels() const; // the same windows as stackedFrames()
    xcb_window_t topLevelOf(xcb_window_t window) const;

private:
    bool sync(const char *what);

    struct Disconnect
    {
        void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
    };

    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    xcb_screen_t *m_screen = nullptr;
    QProcess m_windowManager;
    QList<xcb_window_t> m_windows;
    QList<bool> m_minimised;
    bool m_managed = false;
    QString m_error;
};
