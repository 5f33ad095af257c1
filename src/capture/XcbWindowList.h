#pragma once

#include "capture/ScreenSource.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <memory>

namespace glintmere {

// The top-level windows of an X screen, read through the window manager's EWMH lists
// (_NET_CLIENT_LIST_STACKING) or, where no window manager runs, the root's children.
// Belongs to one connection; the caller serialises calls as it does for the connection.
class XcbWindowList
{
public:
    // Fails when the server does not answer the atom requests (a lost connection).
    static std::unique_ptr<XcbWindowList> create(xcb_connection_t *connection);
    ~XcbWindowList();

    // `screenNumber` is the connection's screen, whose root is `root`.
    Expected<QList<ScreenWindow>> visibleWindows(xcb_window_t root, int screenNumber);

private:
    XcbWindowList() = default;
    Expected<QList<xcb_window_t>> stackingOrder(xcb_window_t root, int screenNumber);

    xcb_ewmh_connection_t m_ewmh {};
    bool m_ewmhInitialised = false;
};

} // namespace glintmere
