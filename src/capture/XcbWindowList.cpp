#include "capture/XcbWindowList.h"

#include <xcb/xcb_icccm.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace glintmere {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// Every request for every window goes out before the first reply is read, so the
// whole list costs about one round trip to the server.
struct WindowCookies
{
    xcb_window_t window;
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
    xcb_get_property_cookie_t state;
    xcb_get_property_cookie_t extents;
};

// Window properties are whatever their owner wrote: any bytes, any length. They are
// only ever compared, never printed; invalid UTF-8 becomes replacement characters.
QString textOf(const char *data, std::uint32_t length)
{
    return QString::fromUtf8(data, qsizetype(length));
}

// WM_CLASS is "instance\0class\0" by convention only. It is split here rather than by
// xcb-util-wm's helper, which reads past the reply when the property is empty.
std::pair<QString, QString> wmClassParts(xcb_connection_t *connection, xcb_get_property_cookie_t cookie)
{
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, nullptr));
    if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8)
        return {};
    const QByteArray value(
        static_cast<const char *>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
    const qsizetype end = value.indexOf('\0');
    if (end < 0)
        return {textOf(value.constData(), std::uint32_t(value.size())), QString()};
    const QByteArray rest = value.mid(end + 1);
    const qsizetype classEnd = rest.indexOf('\0');
    return {textOf(value.constData(), std::uint32_t(end)),
        textOf(rest.constData(), std::uint32_t(classEnd < 0 ? rest.size() : classEnd))};
}

QString titleOf(xcb_ewmh_connection_t &ewmh, const WindowCookies &cookies)
{
    QString title;
    xcb_ewmh_get_utf8_strings_reply_t netName {};
    if (xcb_ewmh_get_wm_name_reply(&ewmh, cookies.netWmName, &netName, nullptr)) {
        title = textOf(netName.strings, netName.strings_len);
        xcb_ewmh_get_utf8_strings_reply_wipe(&netName);
    }
    xcb_icccm_get_text_property_reply_t name {};
    if (xcb_icccm_get_wm_name_reply(ewmh.connection, cookies.wmName, &name, nullptr)) {
        // Both are kept where both exist: a title word in either excludes the window.
        const QString legacy = name.encoding == XCB_ATOM_STRING
            ? QString::fromLatin1(name.name, qsizetype(name.name_len))
            : textOf(name.name, name.name_len);
        if (title.isEmpty())
            title = legacy;
        else if (legacy != title)
            title += QLatin1Char('\n') + legacy;
        xcb_icccm_get_text_property_reply_wipe(&name);
    }
    return title;
}

} // namespace

std::unique_ptr<XcbWindowList> XcbWindowList::create(xcb_connection_t *connection)
{
    std::unique_ptr<XcbWindowList> list(new XcbWindowList);
    xcb_intern_atom_cookie_t *cookies = xcb_ewmh_init_atoms(connection, &list->m_ewmh);
    if (!cookies || !xcb_ewmh_init_atoms_replies(&list->m_ewmh, cookies, nullptr))
        return nullptr; // the replies call frees the cookies and wipes on failure
    list->m_ewmhInitialised = true;
    return list;
}

XcbWindowList::~XcbWindowList()
{
    if (m_ewmhInitialised)
        xcb_ewmh_connection_wipe(&m_ewmh);
}

Expected<QList<xcb_window_t>> XcbWindowList::stackingOrder(xcb_window_t root, int screenNumber)
{
    xcb_connection_t *connection = m_ewmh.connection;
    const auto stackingCookie = xcb_ewmh_get_client_list_stacking(&m_ewmh, screenNumber);
    const auto treeCookie = xcb_query_tree_unchecked(connection, root);
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, treeCookie, nullptr));
    xcb_ewmh_get_windows_reply_t stacking {};
    const bool managed = xcb_ewmh_get_client_list_stacking_reply(&m_ewmh, stackingCookie, &stacking, nullptr);
    if (!tree) {
        if (managed)
            xcb_ewmh_get_windows_reply_wipe(&stacking);
        return Expected<QList<xcb_window_t>>::failure(QStringLiteral("the X server did not list its windows"));
    }
    QList<xcb_window_t> windows;
    if (managed) {
        // Bottom to top, as the window manager stacks its clients.
        windows.reserve(qsizetype(stacking.windows_len));
        for (std::uint32_t i = 0; i < stacking.windows_len; ++i)
            windows.append(stacking.windows[i]);
        xcb_ewmh_get_windows_reply_wipe(&stacking);
    } else {
        // No window manager: the root's children are the windows, bottom to top.
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        windows.reserve(count);
        for (int i = 0; i < count; ++i)
            windows.append(children[i]);
    }
    return windows;
}

Expected<QList<ScreenWindow>> XcbWindowList::visibleWindows(xcb_window_t root, int screenNumber)
{
    auto order = stackingOrder(root, screenNumber);
    if (!order)
        return Expected<QList<ScreenWindow>>::failure(order.error());
    xcb_connection_t *connection = m_ewmh.connection;

    std::vector<WindowCookies> cookies;
    cookies.reserve(std::size_t(order->size()));
    for (const xcb_window_t window : order.value()) {
        cookies.push_back(WindowCookies {
            window,
            xcb_get_window_attributes_unchecked(connection, window),
            xcb_get_geometry_unchecked(connection, window),
            xcb_translate_coordinates_unchecked(connection, window, root, 0, 0),
            xcb_icccm_get_wm_class_unchecked(connection, window),
            xcb_ewmh_get_wm_name_unchecked(&m_ewmh, window),
            xcb_icccm_get_wm_name_unchecked(connection, window),
            xcb_ewmh_get_wm_state_unchecked(&m_ewmh, window),
            xcb_ewmh_get_frame_extents_unchecked(&m_ewmh, window),
        });
    }

    QList<ScreenWindow> windows;
    for (const WindowCookies &window : cookies) {
        // Every reply is collected, even of a window already skipped, so that none is
        // left waiting in the connection.
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, window.attributes, nullptr));
        Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, window.geometry, nullptr));
        Reply<xcb_translate_coordinates_reply_t> origin(
            xcb_translate_coordinates_reply(connection, window.origin, nullptr));
        const auto [appInstance, appClass] = wmClassParts(connection, window.wmClass);
        const QString title = titleOf(m_ewmh, window);
        xcb_ewmh_get_atoms_reply_t state {};
        const bool hasState = xcb_ewmh_get_wm_state_reply(&m_ewmh, window.state, &state, nullptr);
        xcb_ewmh_get_extents_reply_t extents {};
        const bool hasExtents = xcb_ewmh_get_frame_extents_reply(&m_ewmh, window.extents, &extents, nullptr);

        ScreenWindow shown;
        shown.appInstance = appInstance;
        shown.appClass = appClass;
        bool hidden = false;
        if (hasState) {
            bool shaded = false;
            for (std::uint32_t i = 0; i < state.atoms_len; ++i) {
                hidden = hidden || state.atoms[i] == m_ewmh._NET_WM_STATE_HIDDEN;
                shaded = shaded || state.atoms[i] == m_ewmh._NET_WM_STATE_SHADED;
            }
            // A shaded window still shows its title bar, and with it its title.
            hidden = hidden && !shaded;
            xcb_ewmh_get_atoms_reply_wipe(&state);
        }
        // A window that went away since it was listed has no replies: nothing to show.
        if (!attributes || !geometry || !origin || hidden)
            continue;
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int border = geometry->border_width;
        QRect frame(origin->dst_x - border, origin->dst_y - border, geometry->width + 2 * border,
            geometry->height + 2 * border);
        if (hasExtents) {
            // Decorations of a hostile size cannot push the rectangle past int.
            const auto side = [](std::uint32_t value) { return int(qMin<std::uint32_t>(value, 1u << 16)); };
            frame.adjust(-side(extents.left), -side(extents.top), side(extents.right), side(extents.bottom));
        }
        shown.title = title;
        shown.frame = frame;
        shown.opaque = geometry->depth != 32;
        windows.append(std::move(shown));
    }
    return windows;
}

} // namespace glintmere
