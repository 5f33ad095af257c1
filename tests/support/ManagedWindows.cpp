#include "ManagedWindows.h"

#include "XcbReplies.h"
#include "XvfbServer.h"

#include <QDeadlineTimer>
#include <QThread>

#include <xcb/xcb_icccm.h>

#include <cstdlib>
#include <cstring>

namespace {

QList<xcb_window_t> windowProperty(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    XcbReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 4096), nullptr));
    QList<xcb_window_t> windows;
    if (!reply || reply->format != 32)
        return windows;
    const auto *data = static_cast<const xcb_window_t *>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i)
        windows.append(data[i]);
    return windows;
}

} // namespace

ManagedWindows::ManagedWindows(const XvfbServer &server, bool windowManager)
{
    m_connection.reset(xcb_connect(server.display().toLocal8Bit().constData(), nullptr));
    if (xcb_connection_has_error(m_connection.get())) {
        m_error = QStringLiteral("cannot connect to ") + server.display();
        return;
    }
    m_screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection.get())).data;
    if (!windowManager)
        return;
    m_managed = true;
    m_windowManager.setProcessEnvironment(server.environment());
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    if (!m_windowManager.waitForStarted(10000)) {
        m_error = QStringLiteral("cannot start openbox: ") + m_windowManager.errorString();
        return;
    }
    // Managing once it holds the root's substructure redirect (its name on the root
    // comes earlier): the root's combined event mask shows it without taking it.
    const auto redirectTaken = [this] {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
            m_connection.get(), xcb_get_window_attributes(m_connection.get(), m_screen->root), nullptr));
        return attributes && (attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    };
    const QDeadlineTimer deadline(20000);
    while (!redirectTaken()) {
        if (deadline.hasExpired() || m_windowManager.state() != QProcess::Running) {
            m_error = QStringLiteral("openbox did not start");
            return;
        }
        QThread::msleep(20);
    }
}

ManagedWindows::~ManagedWindows()
{
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        if (!m_windowManager.waitForFinished(5000))
            m_windowManager.kill();
        m_windowManager.waitForFinished(5000);
    }
}

bool ManagedWindows::show(const QList<WindowSetup> &setups)
{
    xcb_connection_t *connection = m_connection.get();
    const xcb_atom_t netWmName = internAtom(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    const xcb_atom_t clientList = internAtom(connection, "_NET_CLIENT_LIST_STACKING");
    for (const WindowSetup &setup : setups) {
        const xcb_window_t window = xcb_generate_id(connection);
        const uint32_t values[] = {setup.colour & 0xffffffu};
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, m_screen->root, int16_t(setup.rect.x()),
            int16_t(setup.rect.y()), uint16_t(setup.rect.width()), uint16_t(setup.rect.height()), 0,
            XCB_WINDOW_CLASS_INPUT_OUTPUT, m_screen->root_visual, XCB_CW_BACK_PIXEL, values);
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
            uint32_t(setup.wmClass.size()), setup.wmClass.constData());
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, netWmName, utf8, 8, uint32_t(setup.title.size()),
            setup.title.constData());
        // Placed where the test says, not where the window manager would choose.
        xcb_size_hints_t hints {};
        xcb_icccm_size_hints_set_position(&hints, 1, setup.rect.x(), setup.rect.y());
        xcb_icccm_size_hints_set_size(&hints, 1, setup.rect.width(), setup.rect.height());
        xcb_icccm_set_wm_normal_hints(connection, window, &hints);
        if (setup.minimised) {
            xcb_icccm_wm_hints_t wmHints {};
            xcb_icccm_wm_hints_set_iconic(&wmHints);
            xcb_icccm_set_wm_hints(connection, window, &wmHints);
        }
        // Without a window manager an iconic window would simply be mapped: it stays
        // unmapped instead, which is what a minimised window is to the server.
        if (!setup.minimised || m_managed)
            xcb_map_window(connection, window);
        m_windows.append(window);
        m_minimised.append(setup.minimised);
        if (m_managed) {
            // One at a time, so that the stacking order is the order given.
            const QDeadlineTimer deadline(10000);
            while (!windowProperty(connection, m_screen->root, clientList).contains(window)) {
                if (deadline.hasExpired()) {
                    m_error = QStringLiteral("openbox did not manage a window");
                    return false;
                }
                QThread::msleep(10);
            }
        }
    }
    // Mapped (or iconified) and drawn: the background is the server's to paint.
    const QDeadlineTimer deadline(10000);
    for (qsizetype i = 0; i < m_windows.size(); ++i) {
        for (;;) {
            XcbReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
                connection, xcb_get_window_attributes(connection, m_windows[i]), nullptr));
            // No attributes: a window destroyed since.
            if (!attributes || (attributes->map_state == XCB_MAP_STATE_VIEWABLE) != m_minimised[i])
                break;
            if (deadline.hasExpired()) {
                m_error = QStringLiteral("a window was not shown");
                return false;
            }
            QThread::msleep(10);
        }
    }
    // Openbox moves and resizes frames after mapping; let it settle.
    QThread::msleep(200);
    roundTrip(connection);
    return true;
}

bool ManagedWindows::sync(const char *what)
{
    XcbReply<xcb_get_input_focus_reply_t> reply(
        xcb_get_input_focus_reply(m_connection.get(), xcb_get_input_focus(m_connection.get()), nullptr));
    if (!reply) {
        m_error = QStringLiteral("the X server did not take a change: ") + QLatin1String(what);
        return false;
    }
    // A window manager answers requests of its own; let it settle as show() does.
    if (m_managed)
        QThread::msleep(200);
    return true;
}

bool ManagedWindows::setTitle(qsizetype index, const QByteArray &title)
{
    xcb_connection_t *connection = m_connection.get();
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_windows[index], internAtom(connection, "_NET_WM_NAME"),
        internAtom(connection, "UTF8_STRING"), 8, uint32_t(title.size()), title.constData());
    return sync("title");
}

bool ManagedWindows::setClass(qsizetype index, const QByteArray &wmClass)
{
    xcb_change_property(m_connection.get(), XCB_PROP_MODE_REPLACE, m_windows[index], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
        8, uint32_t(wmClass.size()), wmClass.constData());
    return sync("class");
}

bool ManagedWindows::move(qsizetype index, const QRect &rect)
{
    const uint32_t values[] = {uint32_t(rect.x()), uint32_t(rect.y()), uint32_t(rect.width()), uint32_t(rect.height())};
    xcb_configure_window(m_connection.get(), m_windows[index],
        XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
    return sync("move");
}

bool ManagedWindows::setMinimised(qsizetype index, bool minimised)
{
    xcb_connection_t *connection = m_connection.get();
    const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    if (minimised) {
        const xcb_atom_t hidden = internAtom(connection, "_NET_WM_STATE_HIDDEN");
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_windows[index], state, XCB_ATOM_ATOM, 32, 1, &hidden);
        xcb_unmap_window(connection, m_windows[index]);
    } else {
        xcb_map_window(connection, m_windows[index]);
        xcb_delete_property(connection, m_windows[index], state);
    }
    m_minimised[index] = minimised;
    return sync("minimise");
}

bool ManagedWindows::focus(qsizetype index, Focus how)
{
    xcb_connection_t *connection = m_connection.get();
    const xcb_window_t window = m_windows[index];
    if (how == Focus::Input)
        xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
    else
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, m_screen->root,
            internAtom(connection, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
    return sync("focus");
}

bool ManagedWindows::destroy(qsizetype index)
{
    xcb_destroy_window(m_connection.get(), m_windows[index]);
    m_minimised[index] = true;
    return sync("destroy");
}

xcb_window_t ManagedWindows::topLevelOf(xcb_window_t window) const
{
    xcb_connection_t *connection = m_connection.get();
    for (;;) {
        XcbReply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!tree || tree->parent == tree->root || tree->parent == XCB_WINDOW_NONE)
            return window;
        window = tree->parent;
    }
}

static QRect frameOf(xcb_connection_t *connection, xcb_window_t window)
{
    XcbReply<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr));
    if (!geometry)
        return {};
    const int border = geometry->border_width;
    return QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
}

QList<QRect> ManagedWindows::frames() const
{
    QList<QRect> result;
    for (const xcb_window_t window : m_windows)
        result.append(frameOf(m_connection.get(), topLevelOf(window)));
    return result;
}

QList<xcb_window_t> ManagedWindows::topLevels() const
{
    xcb_connection_t *connection = m_connection.get();
    XcbReply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, m_screen->root), nullptr));
    QList<xcb_window_t> result;
    if (!tree)
        return result;
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]), nullptr));
        if (attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE
            && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
            result.append(children[i]);
    }
    return result;
}

QList<QRect> ManagedWindows::stackedFrames() const
{
    QList<QRect> result;
    for (const xcb_window_t window : topLevels())
        result.append(frameOf(m_connection.get(), window));
    return result;
}
