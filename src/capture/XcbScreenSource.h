#pragma once

#include "capture/ScreenSource.h"
#include "capture/XcbWindowList.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstddef>
#include <memory>

namespace glintmere {

// Screen images from an X server through XCB. Displays are RandR 1.5 monitors; a
// server without them offers its root window as one display. A monitor keeps its number
// for as long as it stays listed (1 the primary at the first listing); one plugged in
// takes the lowest number free. Grabs go through a
// shared-memory segment (MIT-SHM) when the server can attach it, otherwise through a
// plain GetImage request. Windows are listed on the same connection. One connection and one segment serve every call;
// calls from several threads take turns.
class XcbScreenSource final : public ScreenSource
{
public:
    // An empty name means $DISPLAY.
    explicit XcbScreenSource(QByteArray displayName = {});
    ~XcbScreenSource() override;

    Expected<QList<DisplayInfo>> activeDisplays() override;
    Expected<QImage> grab(const DisplayInfo &display) override;
    Expected<QList<ScreenWindow>> visibleWindows() override;
    // One round trip for the first list, one for the grab and the second list together,
    // as long as no window is new or changed.
    Expected<WindowedGrab> grabBetweenWindowLists(const DisplayInfo &display) override;
    // The same round trips for any number of displays: every grab goes out at once, into
    // one segment, and the monitors are listed again with the second window list, so a
    // monitor removed meanwhile loses its picture.
    Expected<DisplaysGrab> grabDisplaysBetweenWindowLists(const QList<DisplayInfo> &displays) override;
    // The window list stops following windows; a capture still running does it when it ends.
    void captureStopped() override;

private:
    struct Disconnect
    {
        void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
    };

    // A System V segment attached here and on the server, readable by this user only.
    class ShmSegment
    {
    public:
        static std::unique_ptr<ShmSegment> attach(xcb_connection_t *connection, std::size_t size);
        ~ShmSegment();
        xcb_shm_seg_t id() const { return m_seg; }
        const void *data() const { return m_address; }
        std::size_t size() const { return m_size; }

    private:
        ShmSegment() = default;
        xcb_connection_t *m_connection = nullptr;
        xcb_shm_seg_t m_seg = 0;
        void *m_address = nullptr;
        std::size_t m_size = 0;
        bool m_attachedOnServer = false;
    };

    // A grab sent to the server and not yet answered.
    struct PendingGrab
    {
        QRect area;
        bool throughShm = false;
        unsigned int sequence = 0;
        std::size_t offset = 0; // where in the segment the picture goes
    };

    // Connects when there is no usable connection; callers hold m_mutex.
    Expected<xcb_screen_t *> screen();
    // The screen, when its pixels are in a format that can be copied.
    Expected<xcb_screen_t *> capturableScreen();

    // Where a grab between window lists stands once the first list is read.
    struct ListedBeforeGrab
    {
        xcb_screen_t *screen = nullptr;
        XcbWindowList *list = nullptr;
        xcb_get_geometry_cookie_t rootGeometry {}; // sent with the first list, not yet read
        QList<ScreenWindow> windowsBefore;
        QList<ScreenWindow> unshown;
    };
    // The opening steps of every grab between window lists; callers hold m_mutex.
    Expected<ListedBeforeGrab> listWindowsBeforeGrab();
    // The monitors, the primary first, unnumbered; callers hold m_mutex.
    Expected<QList<DisplayInfo>> listDisplays();
    // Gives each display its number: a monitor keeps the one it had while it stays.
    void numberMonitors(QList<DisplayInfo> &displays);
    Expected<XcbWindowList *> windowList();
    void dropConnection();
    void readQueuedEvents();
    void forgetWindowsIfAsked();
    // Sends the grab of `display` (clipped to the root's size, `rootGeometry`'s answer)
    // without waiting for the picture.
    Expected<PendingGrab> requestGrab(
        xcb_screen_t *screen, const DisplayInfo &display, xcb_get_geometry_cookie_t rootGeometry);
    // The part of `display` on a root of `rootSize`; fails where there is none.
    static Expected<QRect> grabArea(const DisplayInfo &display, const QSize &rootSize);
    // A segment of at least `bytes`, when shared memory can be used; false on a lost connection.
    bool ensureSegment(std::size_t bytes);
    // Sends the grab of `area`, into the segment at `offset` when there is one.
    PendingGrab sendGrab(xcb_screen_t *screen, const QRect &area, std::size_t offset);
    Expected<QImage> receiveGrab(const PendingGrab &grab);
    QString lostConnectionOr(const QString &error);

    const QByteArray m_displayName;
    QMutex m_mutex;
    std::unique_ptr<xcb_connection_t, Disconnect> m_connection;
    int m_screenNumber = 0;
    bool m_shmUsable = false;
    // Declared after the connection so that it is detached before the connection closes.
    std::unique_ptr<ShmSegment> m_segment;
    std::unique_ptr<XcbWindowList> m_windowList;
    std::atomic_bool m_forgetWindows = false; // set by captureStopped() while a call ran
    QHash<quint32, int> m_monitorNumbers; // the number of each monitor listed last, by its id
};

} // namespace glintmere
