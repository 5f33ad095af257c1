#pragma once

#include "capture/ScreenSource.h"

#include <QHash>
#include <QMargins>

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <memory>

namespace glintmere {

// The top-level windows of an X screen, read through the window manager's EWMH lists
// (_NET_CLIENT_LIST_STACKING) or, where no window manager runs, the root's children.
// Belongs to one connection; the caller serialises calls as it does for the connection,
// and passes every event it reads from the connection to noteEvent().
//
// Each list asks the server again for every window's place and map state. A window's
// names, state and frame extents are remembered between lists: the list selects
// PropertyChange and StructureNotify on each window it reads them from, so any change
// of them (or the window's end) arrives as an event, which makes the next list read them
// again. Events only ever cause reads: a window with no remembered properties, or one
// that an event touched before the server answered a list, is read anew.
class XcbWindowList
{
public:
    // Fails when the server does not answer the atom requests (a lost connection).
    static std::unique_ptr<XcbWindowList> create(xcb_connection_t *connection);
    ~XcbWindowList();

    // `screenNumber` is the connection's screen, whose root is `root`. The requests of
    // the list go out with whatever the caller queued on the connection before it (a
    // grab), in one round trip when no window is new or changed.
    // With `unshown`, the windows listed that show nowhere (minimised, unmapped) are
    // added to it, without a frame.
    Expected<QList<ScreenWindow>> visibleWindows(
        xcb_window_t root, int screenNumber, QList<ScreenWindow> *unshown = nullptr);

    // Stops the events of every window and forgets what they said, so that the server
    // keeps no events for a connection nobody reads while capture is off. The next
    // list reads everything anew.
    void forgetWindows();

    // Reads the events queued on the connection (none from the socket), noting each.
    void readQueuedEvents();
    void noteEvent(const xcb_generic_event_t *event);

private:
    // What a window says about itself through its properties.
    struct WindowProperties
    {
        QString appInstance; // the two parts of WM_CLASS
        QString appClass;
        QString title; // as ScreenWindow::title
        QString shownTitle;
        bool hidden = false; // minimised (and not shaded)
        QMargins frameExtents; // decorations the window manager draws around it
    };
    struct PlaceCookies;
    struct PropertyCookies;

    XcbWindowList() = default;
    PropertyCookies requestProperties(xcb_window_t window);
    WindowProperties readProperties(const PropertyCookies &cookies);
    bool watchesProperties(xcb_atom_t atom) const;

    xcb_ewmh_connection_t m_ewmh {};
    bool m_ewmhInitialised = false;
    // Properties of windows whose changes are followed by events, as last read.
    QHash<xcb_window_t, WindowProperties> m_properties;
    // The windows of the last list, bottom to top: the next list asks for their places
    // with its first requests.
    QList<xcb_window_t> m_lastOrder;
};

} // namespace glintmere
