#pragma once

#include "core/Expected.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <memory>

namespace glintmere {

struct DisplayInfo
{
    quint32 id = 0;
    QString name;
    QRect geometry; // in the source's pixel space
    // The monitor's number, 1 the primary: the N of a capture's "<second>_N.jpg". A source
    // that numbers its displays keeps each one's number while it records; where numbers
    // repeat (all left at 1) the capture numbers the displays in list order.
    int number = 1;
};

// A top-level window as the window manager shows it.
struct ScreenWindow
{
    QString appInstance; // the two parts of WM_CLASS
    QString appClass;
    // _NET_WM_NAME, else WM_NAME; a WM_NAME that differs follows on a line of its own
    // (both are matched against the excluded words). Never printed.
    QString title;
    QRect frame; // with the window manager's decorations, in the source's pixel space
    bool opaque = true; // false where what lies below may show through (a 32-bit visual)
    bool focused = false; // the window the user works in (_NET_ACTIVE_WINDOW, else the input focus)
    QString shownTitle {}; // the title as the window shows it: _NET_WM_NAME, else WM_NAME
};

// A picture with the windows shown just before and just after it was taken.
struct WindowedGrab
{
    QList<ScreenWindow> windowsBefore;
    QImage image;
    QList<ScreenWindow> windowsAfter;
    // Windows listed at either moment that show nowhere (minimised, on another
    // desktop), without a frame: a panel's task list still shows their titles.
    QList<ScreenWindow> unshownWindows;
};

// The pictures of several displays and the windows shown just before and just after
// all of them were taken. A display can fail alone (it went away meanwhile): its
// picture is then why, and the others stand.
struct DisplaysGrab
{
    QList<ScreenWindow> windowsBefore;
    QList<Expected<QImage>> images; // one per display asked for, in that order
    QList<ScreenWindow> windowsAfter;
    QList<ScreenWindow> unshownWindows; // as in WindowedGrab
};

// Where screen images come from (an X server, the desktop portal, or nothing).
// Implementations copy pixels out before returning, so a grabbed image owns its data.
class ScreenSource
{
public:
    virtual ~ScreenSource() = default;

    // Active displays, the primary one first (or the first one where none is primary).
    virtual Expected<QList<DisplayInfo>> activeDisplays() = 0;

    // The current image of one display at its own pixel size, QImage::Format_RGB32.
    virtual Expected<QImage> grab(const DisplayInfo &display) = 0;

    // The windows shown on the screen, bottom to top in stacking order: hidden,
    // minimised and unmapped ones are left out. A source that knows no windows (the
    // desktop portal offers one picture and no positions) lists none.
    virtual Expected<QList<ScreenWindow>> visibleWindows() { return QList<ScreenWindow> {}; }

    // The image of one display and the windows listed just before and just after it was
    // taken, so that a window that moves or changes meanwhile is known at both moments.
    // A source may overlap the three steps (XCB sends the grab and the second list
    // together) as long as the order stays. Fails when any of them fails.
    virtual Expected<WindowedGrab> grabBetweenWindowLists(const DisplayInfo &display);
    // The same for every display of `displays` between one pair of lists. Fails as a
    // whole when a list fails; a display whose grab fails has its failure in its place.
    virtual Expected<DisplaysGrab> grabDisplaysBetweenWindowLists(const QList<DisplayInfo> &displays);

    // Main thread. Capture was switched on or off: a source that needs a session (the
    // desktop portal's) keeps one open in between, and a refusal holds until the next start.
    virtual void captureStarted() { }
    virtual void captureStopped() { }

    // Chooses the source for this session: GLINTMERE_SCREEN_SOURCE (x11, portal, null)
    // forces one; otherwise a Wayland session (WAYLAND_DISPLAY, or XDG_SESSION_TYPE=wayland)
    // gets the desktop portal, an X11 one (DISPLAY) XCB, and no display a null source
    // that says so (noDisplayReason()).
    static std::unique_ptr<ScreenSource> createForSession();
    // Whether the source chosen for this session sees windows (X11), so that excluded
    // windows can be blacked out; the desktop portal gives one picture without them.
    static bool sessionListsWindows();
};

// Why a session has no screen at all: it names both variables a desktop session sets.
QString noDisplayReason();
// Whether createForSession() finds no screen at all (no source forced, no display set).
bool sessionHasNoDisplay();

} // namespace glintmere
