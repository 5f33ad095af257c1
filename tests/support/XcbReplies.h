#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

// For tests that speak to an X server themselves: xcb hands each reply over to be freed.
struct FreeXcbReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeXcbReply>;

// The atom of `name`, made on the server if it has none yet; XCB_ATOM_NONE if that fails.
inline xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    XcbReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Returns once the server has handled every request sent before.
inline void roundTrip(xcb_connection_t *connection)
{
    XcbReply<xcb_get_input_focus_reply_t>(
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}
