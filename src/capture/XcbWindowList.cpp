#include "capture/XcbWindowList.h"

#include <xcb/xcb_icccm.h>

#include <QSet>

#include <cstdint>
#include <cstdlib>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace glintmere {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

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

} // namespace

// A window's place and map state, asked for at every list.
struct XcbWindowList::PlaceCookies
{
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t origin;
};

// A window's properties, asked for when none are remembered. The event selection goes
// first, so that any change after it is told, and is checked: properties read without
// it are used once and not remembered.
struct XcbWindowList::PropertyCookies
{
    xcb_void_cookie_t selection;
    xcb_get_property_cookie_t wmClass;
    xcb_get_property_cookie_t netWmName;
    xcb_get_property_cookie_t wmName;
    xcb_get_property_cookie_t state;
    xcb_get_property_cookie_t extents;
};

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

bool XcbWindowList::watchesProperties(xcb_atom_t atom) const
{
    return atom == XCB_ATOM_WM_CLASS || atom == XCB_ATOM_WM_NAME || atom == m_ewmh._NET_WM_NAME
        || atom == m_ewmh._NET_WM_STATE || atom == m_ewmh._NET_FRAME_EXTENTS;
}

void XcbWindowList::noteEvent(const xcb_generic_event_t *event)
{
    // The top bit marks events sent by another client; they count the same (a forged
    // one can only cause a read).
    switch (event->response_type & 0x7f) {
    case XCB_PROPERTY_NOTIFY: {
        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
        if (watchesProperties(change->atom))
            m_properties.remove(change->window);
        break;
    }
    case XCB_DESTROY_NOTIFY:
        // The selection dies with the window, and its id may be given to a new one.
        m_properties.remove(reinterpret_cast<const xcb_destroy_notify_event_t *>(event)->window);
        break;
    default:
        break;
    }
}

void XcbWindowList::forgetWindows()
{
    xcb_connection_t *connection = m_ewmh.connection;
    const std::uint32_t noEvents = 0;
    // Unchecked: a window gone since leaves an error event, dropped with the others.
    for (auto it = m_properties.cbegin(); it != m_properties.cend(); ++it)
        xcb_change_window_attributes(connection, it.key(), XCB_CW_EVENT_MASK, &noEvents);
    xcb_flush(connection);
    m_properties.clear();
    m_lastOrder.clear();
}

void XcbWindowList::readQueuedEvents()
{
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_ewmh.connection)) {
        noteEvent(event);
        std::free(event);
    }
}

XcbWindowList::PropertyCookies XcbWindowList::requestProperties(xcb_window_t window)
{
    xcb_connection_t *connection = m_ewmh.connection;
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    return PropertyCookies {
        xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &events),
        xcb_icccm_get_wm_class_unchecked(connection, window),
        xcb_ewmh_get_wm_name_unchecked(&m_ewmh, window),
        xcb_icccm_get_wm_name_unchecked(connection, window),
        xcb_ewmh_get_wm_state_unchecked(&m_ewmh, window),
        xcb_ewmh_get_frame_extents_unchecked(&m_ewmh, window),
    };
}

XcbWindowList::WindowProperties XcbWindowList::readProperties(const PropertyCookies &cookies)
{
    xcb_connection_t *connection = m_ewmh.connection;
    WindowProperties properties;
    std::tie(properties.appInstance, properties.appClass) = wmClassParts(connection, cookies.wmClass);

    xcb_ewmh_get_utf8_strings_reply_t netName {};
    if (xcb_ewmh_get_wm_name_reply(&m_ewmh, cookies.netWmName, &netName, nullptr)) {
        properties.title = properties.shownTitle = textOf(netName.strings, netName.strings_len);
        xcb_ewmh_get_utf8_strings_reply_wipe(&netName);
    }
    xcb_icccm_get_text_property_reply_t name {};
    if (xcb_icccm_get_wm_name_reply(connection, cookies.wmName, &name, nullptr)) {
        // Both are kept where both exist: a title word in either excludes the window.
        const QString legacy = name.encoding == XCB_ATOM_STRING
            ? QString::fromLatin1(name.name, qsizetype(name.name_len))
            : textOf(name.name, name.name_len);
        if (properties.title.isEmpty())
            properties.title = properties.shownTitle = legacy;
        else if (legacy != properties.title)
            properties.title += QLatin1Char('\n') + legacy;
        xcb_icccm_get_text_property_reply_wipe(&name);
    }

    xcb_ewmh_get_atoms_reply_t state {};
    if (xcb_ewmh_get_wm_state_reply(&m_ewmh, cookies.state, &state, nullptr)) {
        bool hidden = false;
        bool shaded = false;
        for (std::uint32_t i = 0; i < state.atoms_len; ++i) {
            hidden = hidden || state.atoms[i] == m_ewmh._NET_WM_STATE_HIDDEN;
            shaded = shaded || state.atoms[i] == m_ewmh._NET_WM_STATE_SHADED;
        }
        // A shaded window still shows its title bar, and with it its title.
        properties.hidden = hidden && !shaded;
        xcb_ewmh_get_atoms_reply_wipe(&state);
    }
    xcb_ewmh_get_extents_reply_t extents {};
    if (xcb_ewmh_get_frame_extents_reply(&m_ewmh, cookies.extents, &extents, nullptr)) {
        // Decorations of a hostile size cannot push the rectangle past int.
        const auto side = [](std::uint32_t value) { return int(qMin<std::uint32_t>(value, 1u << 16)); };
        properties.frameExtents
            = QMargins(side(extents.left), side(extents.top), side(extents.right), side(extents.bottom));
    }
    return properties;
}

Expected<QList<ScreenWindow>> XcbWindowList::visibleWindows(
    xcb_window_t root, int screenNumber, QList<ScreenWindow> *unshown)
{
    using Result = Expected<QList<ScreenWindow>>;
    xcb_connection_t *connection = m_ewmh.connection;

    // Events already on the socket say which remembered properties are out of date.
    while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
        noteEvent(event);
        std::free(event);
    }

    // First round: the stacking order with the places of the windows listed last time,
    // and the properties of those not remembered. Nothing is read before all is sent.
    const auto stackingCookie = xcb_ewmh_get_client_list_stacking(&m_ewmh, screenNumber);
    const auto treeCookie = xcb_query_tree_unchecked(connection, root);
    // The focus goes out with the list: which window is in front costs no round trip.
    const auto activeCookie = xcb_ewmh_get_active_window(&m_ewmh, screenNumber);
    const auto focusCookie = xcb_get_input_focus_unchecked(connection);
    QHash<xcb_window_t, PlaceCookies> placeCookies;
    QHash<xcb_window_t, PropertyCookies> propertyCookies;
    const auto requestPlace = [&](xcb_window_t window) {
        placeCookies.insert(window,
            PlaceCookies {
                xcb_get_window_attributes_unchecked(connection, window),
                xcb_get_geometry_unchecked(connection, window),
                xcb_translate_coordinates_unchecked(connection, window, root, 0, 0),
            });
    };
    for (const xcb_window_t window : std::as_const(m_lastOrder)) {
        if (placeCookies.contains(window))
            continue;
        requestPlace(window);
        if (!m_properties.contains(window))
            propertyCookies.insert(window, requestProperties(window));
    }

    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(connection, treeCookie, nullptr));
    xcb_window_t focused = XCB_NONE;
    const bool activeKnown = xcb_ewmh_get_active_window_reply(&m_ewmh, activeCookie, &focused, nullptr);
    {
        Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(connection, focusCookie, nullptr));
        // Without a window manager the input focus is the window (a top-level one when
        // the program set it so; PointerRoot and None name none).
        if (!activeKnown && focus && focus->focus != XCB_INPUT_FOCUS_POINTER_ROOT)
            focused = focus->focus;
    }
    xcb_ewmh_get_windows_reply_t stacking {};
    const bool managed = xcb_ewmh_get_client_list_stacking_reply(&m_ewmh, stackingCookie, &stacking, nullptr);
    QList<xcb_window_t> order;
    if (managed) {
        // Bottom to top, as the window manager stacks its clients.
        order.reserve(qsizetype(stacking.windows_len));
        for (std::uint32_t i = 0; i < stacking.windows_len; ++i)
            order.append(stacking.windows[i]);
        xcb_ewmh_get_windows_reply_wipe(&stacking);
    } else if (tree) {
        // No window manager: the root's children are the windows, bottom to top.
        const xcb_window_t *children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        order.reserve(count);
        for (int i = 0; i < count; ++i)
            order.append(children[i]);
    }

    struct Place
    {
        Reply<xcb_get_window_attributes_reply_t> attributes;
        Reply<xcb_get_geometry_reply_t> geometry;
        Reply<xcb_translate_coordinates_reply_t> origin;
    };
    std::unordered_map<xcb_window_t, Place> places;
    QHash<xcb_window_t, WindowProperties> properties; // what this list goes by
    // Every reply is collected, even of a window no longer listed, so that none is left
    // waiting in the connection.
    const auto readPlaces = [&] {
        for (auto it = placeCookies.cbegin(); it != placeCookies.cend(); ++it) {
            places[it.key()] = Place {
                Reply<xcb_get_window_attributes_reply_t>(
                    xcb_get_window_attributes_reply(connection, it->attributes, nullptr)),
                Reply<xcb_get_geometry_reply_t>(xcb_get_geometry_reply(connection, it->geometry, nullptr)),
                Reply<xcb_translate_coordinates_reply_t>(
                    xcb_translate_coordinates_reply(connection, it->origin, nullptr)),
            };
        }
        placeCookies.clear();
    };
    const auto readAllProperties = [&] {
        for (auto it = propertyCookies.cbegin(); it != propertyCookies.cend(); ++it) {
            WindowProperties read = readProperties(it.value());
            // The later replies are in: checking the selection costs no round trip.
            if (xcb_generic_error_t *error = xcb_request_check(connection, it->selection))
                std::free(error);
            else
                m_properties.insert(it.key(), read);
            properties.insert(it.key(), std::move(read));
        }
        propertyCookies.clear();
    };
    readPlaces();
    readAllProperties();
    if (!tree)
        return Result::failure(QStringLiteral("the X server did not list its windows"));

    // Events that came before these replies may tell of changes made before the server
    // answered: remembered properties they touch are read again, and so are new windows.
    readQueuedEvents();
    for (const xcb_window_t window : std::as_const(order)) {
        if (!places.count(window) && !placeCookies.contains(window))
            requestPlace(window);
        if (properties.contains(window) || propertyCookies.contains(window))
            continue;
        if (const auto remembered = m_properties.constFind(window); remembered != m_properties.cend())
            properties.insert(window, remembered.value());
        else
            propertyCookies.insert(window, requestProperties(window));
    }
    if (!placeCookies.isEmpty() || !propertyCookies.isEmpty()) {
        readPlaces();
        readAllProperties();
        readQueuedEvents();
    }

    // Forget windows no longer listed; their events, if any still come, change nothing.
    const QSet<xcb_window_t> listed(order.cbegin(), order.cend());
    for (auto it = m_properties.begin(); it != m_properties.end();)
        it = listed.contains(it.key()) ? std::next(it) : m_properties.erase(it);
    m_lastOrder = order;

    QList<ScreenWindow> windows;
    for (const xcb_window_t window : std::as_const(order)) {
        const Place &place = places[window];
        const WindowProperties &said = properties[window];
        // A window that went away since it was listed has no replies: nothing to show.
        if (!place.attributes || !place.geometry || !place.origin)
            continue;
        if (said.hidden || place.attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || place.attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY) {
            if (unshown)
                unshown->append(ScreenWindow {said.appInstance, said.appClass, said.title, QRect(), true});
            continue;
        }
        const int border = place.geometry->border_width;
        const QRect client(place.origin->dst_x - border, place.origin->dst_y - border,
            place.geometry->width + 2 * border, place.geometry->height + 2 * border);
        windows.append(ScreenWindow {said.appInstance, said.appClass, said.title, client + said.frameExtents,
            place.geometry->depth != 32, focused != XCB_NONE && window == focused, said.shownTitle});
    }
    return windows;
}

} // namespace glintmere
