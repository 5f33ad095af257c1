#include "capture/XcbScreenSource.h"

#include "capture/CaptureLog.h"

#include <QMutexLocker>
#include <QScopeGuard>
#include <QtEndian>

#include <xcb/randr.h>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace glintmere {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

bool extensionPresent(xcb_connection_t *connection, xcb_extension_t *extension)
{
    const xcb_query_extension_reply_t *data = xcb_get_extension_data(connection, extension);
    return data && data->present;
}

const xcb_visualtype_t *findVisual(const xcb_screen_t *screen, xcb_visualid_t id)
{
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            if (visuals.data->visual_id == id)
                return visuals.data;
        }
    }
    return nullptr;
}

int bitsPerPixel(xcb_connection_t *connection, int depth)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats)) {
        if (formats.data->depth == depth)
            return formats.data->bits_per_pixel;
    }
    return 0;
}

// Z-pixmaps of the screens read here hold one 32-bit pixel 0x??RRGGBB per four bytes.
QString unsupportedFormat(xcb_connection_t *connection, const xcb_screen_t *screen)
{
    const int depth = screen->root_depth;
    const xcb_visualtype_t *visual = findVisual(screen, screen->root_visual);
    const bool trueColour = visual && visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xff0000
        && visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff;
    if ((depth == 24 || depth == 32) && bitsPerPixel(connection, depth) == 32 && trueColour)
        return {};
    return QStringLiteral("the X screen has %1-bit colour depth; only 24- and 32-bit true-colour screens can be "
                          "captured")
        .arg(depth);
}

// Copies a 32-bit Z-pixmap into an image that owns its pixels, with the padding byte
// set opaque as Format_RGB32 expects.
QImage copyPixels(const std::uint8_t *data, const QSize &size, bool serverIsBigEndian)
{
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const qsizetype stride = qsizetype(size.width()) * 4;
    for (int y = 0; y < size.height(); ++y) {
        const std::uint8_t *source = data + y * stride;
        auto *target = reinterpret_cast<quint32 *>(image.scanLine(y));
        if (serverIsBigEndian) {
            for (int x = 0; x < size.width(); ++x)
                target[x] = qFromBigEndian<quint32>(source + 4 * x) | 0xff000000u;
        } else {
            for (int x = 0; x < size.width(); ++x)
                target[x] = qFromLittleEndian<quint32>(source + 4 * x) | 0xff000000u;
        }
    }
    return image;
}

} // namespace

std::unique_ptr<XcbScreenSource::ShmSegment> XcbScreenSource::ShmSegment::attach(
    xcb_connection_t *connection, std::size_t size)
{
    std::unique_ptr<ShmSegment> segment(new ShmSegment);
    segment->m_connection = connection;
    // 0600: the segment holds the screen's pixels; no other user may attach it.
    const int shmId = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmId == -1) {
        qCWarning(lcCapture) << "shmget failed:" << std::strerror(errno);
        return nullptr;
    }
    void *address = shmat(shmId, nullptr, 0);
    if (address == reinterpret_cast<void *>(-1)) {
        qCWarning(lcCapture) << "shmat failed:" << std::strerror(errno);
        shmctl(shmId, IPC_RMID, nullptr);
        return nullptr;
    }
    segment->m_address = address;
    segment->m_size = size;
    segment->m_seg = xcb_generate_id(connection);
    xcb_generic_error_t *error
        = xcb_request_check(connection, xcb_shm_attach_checked(connection, segment->m_seg, shmId, /*read_only=*/false));
    // Marked for removal once both sides hold it: the kernel frees it when the last one
    // detaches, even if this process dies.
    shmctl(shmId, IPC_RMID, nullptr);
    if (error) {
        qCInfo(lcCapture) << "the X server cannot attach shared memory (error" << error->error_code << ")";
        std::free(error);
        return nullptr;
    }
    segment->m_attachedOnServer = true;
    return segment;
}

XcbScreenSource::ShmSegment::~ShmSegment()
{
    if (m_attachedOnServer && !xcb_connection_has_error(m_connection)) {
        xcb_shm_detach(m_connection, m_seg);
        // Sent now, so that the server lets go of the pages before the next capture.
        xcb_flush(m_connection);
    }
    if (m_address)
        shmdt(m_address);
}

XcbScreenSource::XcbScreenSource(QByteArray displayName)
    : m_displayName(std::move(displayName))
{
}

XcbScreenSource::~XcbScreenSource()
{
    dropConnection();
}

void XcbScreenSource::dropConnection()
{
    m_windowList.reset();
    m_segment.reset();
    m_connection.reset();
}

QString XcbScreenSource::lostConnectionOr(const QString &error)
{
    if (m_connection && xcb_connection_has_error(m_connection.get())) {
        dropConnection();
        return QStringLiteral("lost the connection to the X server");
    }
    return error;
}

// Replies of requests sent unchecked carry no error: a failed request leaves a null
// reply and an error event, which nobody reads. The window list learns from the other
// events; all are dropped before they pile up.
void XcbScreenSource::readQueuedEvents()
{
    if (m_windowList) {
        m_windowList->readQueuedEvents();
        return;
    }
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(m_connection.get()))
        std::free(event);
}

Expected<xcb_screen_t *> XcbScreenSource::screen()
{
    if (m_connection && xcb_connection_has_error(m_connection.get()))
        dropConnection();
    if (!m_connection) {
        const QByteArray name = m_displayName.isEmpty() ? qgetenv("DISPLAY") : m_displayName;
        if (name.isEmpty())
            return Expected<xcb_screen_t *>::failure(QStringLiteral("no X display is set (DISPLAY is empty)"));
        int screenNumber = 0;
        std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(name.constData(), &screenNumber));
        if (xcb_connection_has_error(connection.get())) {
            return Expected<xcb_screen_t *>::failure(
                QStringLiteral("cannot connect to the X server at %1").arg(QString::fromLocal8Bit(name)));
        }
        m_connection = std::move(connection);
        m_screenNumber = screenNumber;
        m_shmUsable = extensionPresent(m_connection.get(), &xcb_shm_id);
        if (!m_shmUsable)
            qCInfo(lcCapture) << "the X server has no MIT-SHM; grabbing through GetImage";
    }
    xcb_connection_t *connection = m_connection.get();
    readQueuedEvents();
    auto roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; roots.rem && i < m_screenNumber; ++i)
        xcb_screen_next(&roots);
    if (!roots.rem)
        return Expected<xcb_screen_t *>::failure(QStringLiteral("the X server has no screen %1").arg(m_screenNumber));
    return roots.data;
}

Expected<QList<DisplayInfo>> XcbScreenSource::activeDisplays()
{
    QMutexLocker lock(&m_mutex);
    auto displays = listDisplays();
    if (displays)
        numberMonitors(displays.value());
    return displays;
}

Expected<QList<DisplayInfo>> XcbScreenSource::listDisplays()
{
    auto screen = this->screen();
    if (!screen)
        return Expected<QList<DisplayInfo>>::failure(screen.error());
    xcb_connection_t *connection = m_connection.get();
    const xcb_window_t root = screen.value()->root;
    const bool randr = extensionPresent(connection, &xcb_randr_id);

    // Every request goes out before the first reply is read. Monitors came with RandR 1.5.
    const auto geometryCookie = xcb_get_geometry_unchecked(connection, root);
    xcb_randr_query_version_cookie_t versionCookie {};
    xcb_randr_get_monitors_cookie_t monitorsCookie {};
    if (randr) {
        versionCookie = xcb_randr_query_version_unchecked(connection, 1, 5);
        monitorsCookie = xcb_randr_get_monitors_unchecked(connection, root, /*get_active=*/true);
    }
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, geometryCookie, nullptr));
    Reply<xcb_randr_query_version_reply_t> version(
        randr ? xcb_randr_query_version_reply(connection, versionCookie, nullptr) : nullptr);
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        randr ? xcb_randr_get_monitors_reply(connection, monitorsCookie, nullptr) : nullptr);
    if (!geometry)
        return Expected<QList<DisplayInfo>>::failure(
            lostConnectionOr(QStringLiteral("the X server did not report the size of its screen")));
    const QList<DisplayInfo> wholeRoot {
        DisplayInfo {root, QStringLiteral("root"), QRect(0, 0, geometry->width, geometry->height)}};

    if (!randr)
        return wholeRoot;
    if (!version)
        return Expected<QList<DisplayInfo>>::failure(
            lostConnectionOr(QStringLiteral("the X server did not answer the RandR version query")));
    if (version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
        return wholeRoot;
    if (!monitors)
        return Expected<QList<DisplayInfo>>::failure(
            lostConnectionOr(QStringLiteral("the X server did not list its monitors")));

    QList<DisplayInfo> displays;
    QList<xcb_get_atom_name_cookie_t> nameCookies;
    bool primarySeen = false;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem; xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t *monitor = it.data;
        if (monitor->width == 0 || monitor->height == 0)
            continue;
        DisplayInfo display {monitor->name, {}, QRect(monitor->x, monitor->y, monitor->width, monitor->height)};
        // The primary monitor goes first; the others keep the server's order.
        if (monitor->primary && !primarySeen) {
            primarySeen = true;
            displays.prepend(display);
            nameCookies.prepend(xcb_get_atom_name_unchecked(connection, monitor->name));
        } else {
            displays.append(display);
            nameCookies.append(xcb_get_atom_name_unchecked(connection, monitor->name));
        }
    }
    for (qsizetype i = 0; i < displays.size(); ++i) {
        Reply<xcb_get_atom_name_reply_t> name(xcb_get_atom_name_reply(connection, nameCookies[i], nullptr));
        if (name)
            displays[i].name
                = QString::fromUtf8(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()));
    }
    if (displays.isEmpty())
        return wholeRoot;
    return displays;
}

void XcbScreenSource::numberMonitors(QList<DisplayInfo> &displays)
{
    // Listed first, the primary takes 1 at the start; later a monitor keeps its number
    // while it stays, and one plugged in takes the lowest number no other one holds.
    QHash<quint32, int> numbers;
    QSet<int> taken;
    for (const DisplayInfo &display : std::as_const(displays)) {
        if (const auto known = m_monitorNumbers.constFind(display.id); known != m_monitorNumbers.cend()) {
            numbers.insert(display.id, known.value());
            taken.insert(known.value());
        }
    }
    for (DisplayInfo &display : displays) {
        if (const auto known = numbers.constFind(display.id); known != numbers.cend()) {
            display.number = known.value();
            continue;
        }
        int lowest = 1;
        while (taken.contains(lowest))
            ++lowest;
        display.number = lowest;
        numbers.insert(display.id, lowest);
        taken.insert(lowest);
    }
    m_monitorNumbers = std::move(numbers);
}

Expected<QImage> XcbScreenSource::grab(const DisplayInfo &display)
{
    QMutexLocker lock(&m_mutex);
    // The segment lives for one grab: kept between captures it would hold a screen's
    // pixels (8 MB at 1080p) in this process and in the X server for as long as the
    // program records.
    const auto dropSegment = qScopeGuard([this] { m_segment.reset(); });
    auto screen = capturableScreen();
    if (!screen)
        return Expected<QImage>::failure(screen.error());
    const auto rootGeometry = xcb_get_geometry_unchecked(m_connection.get(), screen.value()->root);
    const auto pending = requestGrab(screen.value(), display, rootGeometry);
    if (!pending)
        return Expected<QImage>::failure(pending.error());
    return receiveGrab(pending.value());
}

Expected<XcbWindowList *> XcbScreenSource::windowList()
{
    if (!m_windowList) {
        m_windowList = XcbWindowList::create(m_connection.get());
        if (!m_windowList)
            return Expected<XcbWindowList *>::failure(
                lostConnectionOr(QStringLiteral("the X server did not answer the window manager's atom names")));
    }
    return m_windowList.get();
}

Expected<QList<ScreenWindow>> XcbScreenSource::visibleWindows()
{
    QMutexLocker lock(&m_mutex);
    const auto forgetOnReturn = qScopeGuard([this] { forgetWindowsIfAsked(); });
    auto screen = this->screen();
    if (!screen)
        return Expected<QList<ScreenWindow>>::failure(screen.error());
    auto list = windowList();
    if (!list)
        return Expected<QList<ScreenWindow>>::failure(list.error());
    auto windows = list.value()->visibleWindows(screen.value()->root, m_screenNumber);
    if (!windows)
        return Expected<QList<ScreenWindow>>::failure(lostConnectionOr(windows.error()));
    return windows;
}

Expected<WindowedGrab> XcbScreenSource::grabBetweenWindowLists(const DisplayInfo &display)
{
    using Result = Expected<WindowedGrab>;
    QMutexLocker lock(&m_mutex);
    const auto forgetOnReturn = qScopeGuard([this] { forgetWindowsIfAsked(); });
    const auto dropSegment = qScopeGuard([this] { m_segment.reset(); }); // one grab's only
    auto opened = listWindowsBeforeGrab();
    if (!opened)
        return Result::failure(opened.error());
    // The grab is sent before the second list's requests, which the server therefore
    // answers after it has taken the picture; the picture is read last.
    const auto pending = requestGrab(opened->screen, display, opened->rootGeometry);
    if (!pending)
        return Result::failure(pending.error());
    auto after = opened->list->visibleWindows(opened->screen->root, m_screenNumber, &opened->unshown);
    if (!after) {
        xcb_discard_reply(m_connection.get(), pending->sequence);
        return Result::failure(lostConnectionOr(after.error()));
    }
    auto image = receiveGrab(pending.value());
    if (!image)
        return Result::failure(image.error());
    return WindowedGrab {std::move(opened->windowsBefore), std::move(image.value()), std::move(after.value()),
        std::move(opened->unshown)};
}

Expected<xcb_screen_t *> XcbScreenSource::capturableScreen()
{
    auto screen = this->screen();
    if (!screen)
        return screen;
    if (const QString unsupported = unsupportedFormat(m_connection.get(), screen.value()); !unsupported.isEmpty())
        return Expected<xcb_screen_t *>::failure(unsupported);
    return screen;
}

Expected<XcbScreenSource::ListedBeforeGrab> XcbScreenSource::listWindowsBeforeGrab()
{
    using Result = Expected<ListedBeforeGrab>;
    auto screen = capturableScreen();
    if (!screen)
        return Result::failure(screen.error());
    auto list = windowList();
    if (!list)
        return Result::failure(list.error());
    xcb_connection_t *connection = m_connection.get();
    const xcb_window_t root = screen.value()->root;
    // The root's size goes out with the first list.
    ListedBeforeGrab opened {screen.value(), list.value(), xcb_get_geometry_unchecked(connection, root), {}, {}};
    auto before = opened.list->visibleWindows(root, m_screenNumber, &opened.unshown);
    if (!before) {
        xcb_discard_reply(connection, opened.rootGeometry.sequence);
        return Result::failure(lostConnectionOr(before.error()));
    }
    opened.windowsBefore = std::move(before.value());
    return opened;
}

void XcbScreenSource::captureStopped()
{
    // Main thread: never waits for a tick. A tick holding the lock forgets on its way out.
    m_forgetWindows = true;
    if (!m_mutex.tryLock())
        return;
    forgetWindowsIfAsked();
    m_mutex.unlock();
}

void XcbScreenSource::forgetWindowsIfAsked()
{
    if (m_forgetWindows.exchange(false) && m_windowList && !xcb_connection_has_error(m_connection.get()))
        m_windowList->forgetWindows();
}

Expected<QRect> XcbScreenSource::grabArea(const DisplayInfo &display, const QSize &rootSize)
{
    const QRect area = display.geometry.intersected(QRect(QPoint(0, 0), rootSize));
    if (area.isEmpty()) {
        return Expected<QRect>::failure(QStringLiteral("display %1 lies outside the X screen")
                                            .arg(display.name.isEmpty() ? QString::number(display.id) : display.name));
    }
    return area;
}

bool XcbScreenSource::ensureSegment(std::size_t bytes)
{
    if (!m_shmUsable)
        return true;
    if (m_segment && m_segment->size() >= bytes)
        return true;
    m_segment.reset();
    m_segment = ShmSegment::attach(m_connection.get(), bytes);
    if (!m_segment) {
        // A remote server, or no room for a segment: plain requests still work.
        // A lost connection is reported as it is.
        m_shmUsable = false;
        return !xcb_connection_has_error(m_connection.get());
    }
    return true;
}

XcbScreenSource::PendingGrab XcbScreenSource::sendGrab(xcb_screen_t *screen, const QRect &area, std::size_t offset)
{
    xcb_connection_t *connection = m_connection.get();
    if (m_shmUsable && m_segment) {
        const auto cookie = xcb_shm_get_image_unchecked(connection, screen->root, area.x(), area.y(), area.width(),
            area.height(), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segment->id(), std::uint32_t(offset));
        return PendingGrab {area, true, cookie.sequence, offset};
    }
    const auto cookie = xcb_get_image_unchecked(
        connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, area.x(), area.y(), area.width(), area.height(), ~0u);
    return PendingGrab {area, false, cookie.sequence, 0};
}

Expected<XcbScreenSource::PendingGrab> XcbScreenSource::requestGrab(
    xcb_screen_t *screen, const DisplayInfo &display, xcb_get_geometry_cookie_t rootGeometry)
{
    using Result = Expected<PendingGrab>;
    // The size in the connection set-up is the one at connect time; RandR may have
    // resized the screen since.
    xcb_connection_t *connection = m_connection.get();
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, rootGeometry, nullptr));
    if (!geometry)
        return Result::failure(lostConnectionOr(QStringLiteral("the X server did not report the size of its screen")));
    const auto area = grabArea(display, QSize(geometry->width, geometry->height));
    if (!area)
        return Result::failure(area.error());
    if (!ensureSegment(std::size_t(area->width()) * std::size_t(area->height()) * 4))
        return Result::failure(lostConnectionOr(QStringLiteral("shared memory is unavailable")));
    return sendGrab(screen, area.value(), 0);
}

Expected<DisplaysGrab> XcbScreenSource::grabDisplaysBetweenWindowLists(const QList<DisplayInfo> &displays)
{
    using Result = Expected<DisplaysGrab>;
    QMutexLocker lock(&m_mutex);
    const auto forgetOnReturn = qScopeGuard([this] { forgetWindowsIfAsked(); });
    const auto dropSegment = qScopeGuard([this] { m_segment.reset(); }); // one grab's only
    auto opened = listWindowsBeforeGrab();
    if (!opened)
        return Result::failure(opened.error());
    xcb_connection_t *connection = m_connection.get();
    xcb_screen_t *screen = opened->screen;
    const xcb_window_t root = screen->root;
    Reply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(connection, opened->rootGeometry, nullptr));
    if (!geometry)
        return Result::failure(lostConnectionOr(QStringLiteral("the X server did not report the size of its screen")));
    const QSize rootSize(geometry->width, geometry->height);

    // Each display's picture has its own place in one segment: all the grabs go out
    // before the first is read.
    QList<Expected<QRect>> areas;
    std::size_t bytes = 0;
    for (const DisplayInfo &display : displays) {
        areas << grabArea(display, rootSize);
        if (areas.last())
            bytes += std::size_t(areas.last()->width()) * std::size_t(areas.last()->height()) * 4;
    }
    if (!ensureSegment(bytes))
        return Result::failure(lostConnectionOr(QStringLiteral("shared memory is unavailable")));
    QList<std::optional<PendingGrab>> pending;
    std::size_t offset = 0;
    for (const Expected<QRect> &area : std::as_const(areas)) {
        if (!area) {
            pending << std::nullopt;
            continue;
        }
        pending << sendGrab(screen, area.value(), offset);
        offset += std::size_t(area->width()) * std::size_t(area->height()) * 4;
    }
    const bool randr = extensionPresent(connection, &xcb_randr_id);
    const auto monitorsCookie
        = randr ? xcb_randr_get_monitors(connection, root, /*get_active=*/true) : xcb_randr_get_monitors_cookie_t {};
    auto after = opened->list->visibleWindows(root, m_screenNumber, &opened->unshown);
    if (!after) {
        for (const auto &grab : std::as_const(pending)) {
            if (grab)
                xcb_discard_reply(connection, grab->sequence);
        }
        if (randr)
            xcb_discard_reply(connection, monitorsCookie.sequence);
        return Result::failure(lostConnectionOr(after.error()));
    }
    // An error reply (a server without RandR 1.5) leaves the displays as they were listed.
    Reply<xcb_randr_get_monitors_reply_t> monitors(
        randr ? xcb_randr_get_monitors_reply(connection, monitorsCookie, nullptr) : nullptr);
    QSet<quint32> monitorsNow;
    if (monitors) {
        for (auto it = xcb_randr_get_monitors_monitors_iterator(monitors.get()); it.rem;
             xcb_randr_monitor_info_next(&it))
            monitorsNow.insert(it.data->name);
    }

    QList<Expected<QImage>> images;
    for (qsizetype i = 0; i < displays.size(); ++i) {
        if (!pending[i]) {
            images << Expected<QImage>::failure(areas[i].error());
            continue;
        }
        auto image = receiveGrab(*pending[i]);
        const DisplayInfo &display = displays[i];
        if (image && monitors && display.id != root && !monitorsNow.contains(display.id)) {
            image = Expected<QImage>::failure(
                QStringLiteral("monitor %1 went away during the capture")
                    .arg(display.name.isEmpty() ? QString::number(display.id) : display.name));
        }
        images << std::move(image);
    }
    return DisplaysGrab {
        std::move(opened->windowsBefore), std::move(images), std::move(after.value()), std::move(opened->unshown)};
}

Expected<QImage> XcbScreenSource::receiveGrab(const PendingGrab &grab)
{
    xcb_connection_t *connection = m_connection.get();
    const QSize size = grab.area.size();
    const bool bigEndian = xcb_get_setup(connection)->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    QImage image;
    if (grab.throughShm) {
        Reply<xcb_shm_get_image_reply_t> reply(
            xcb_shm_get_image_reply(connection, xcb_shm_get_image_cookie_t {grab.sequence}, nullptr));
        if (!reply)
            return Expected<QImage>::failure(
                lostConnectionOr(QStringLiteral("the X server did not return the screen image")));
        image = copyPixels(static_cast<const std::uint8_t *>(m_segment->data()) + grab.offset, size, bigEndian);
    } else {
        Reply<xcb_get_image_reply_t> reply(
            xcb_get_image_reply(connection, xcb_get_image_cookie_t {grab.sequence}, nullptr));
        if (!reply)
            return Expected<QImage>::failure(
                lostConnectionOr(QStringLiteral("the X server did not return the screen image")));
        if (xcb_get_image_data_length(reply.get()) < qsizetype(size.width()) * size.height() * 4)
            return Expected<QImage>::failure(QStringLiteral("the X server returned a short screen image"));
        image = copyPixels(xcb_get_image_data(reply.get()), size, bigEndian);
    }
    if (image.isNull())
        return Expected<QImage>::failure(
            QStringLiteral("out of memory for a %1x%2 image").arg(size.width()).arg(size.height()));
    return image;
}

} // namespace glintmere
