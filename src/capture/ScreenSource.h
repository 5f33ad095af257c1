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

    // Main thread. Capture was switched on or off: a source that needs a session (the
    // desktop portal's) keeps one open in between, and a refusal holds until the next start.
    virtual void captureStarted() {}
    virtual void captureStopped() {}

    // Chooses the source for this session: GLINTMERE_SCREEN_SOURCE (x11, portal, null)
    // forces one; otherwise a Wayland session (WAYLAND_DISPLAY, or XDG_SESSION_TYPE=wayland)
    // gets the desktop portal, an X11 one (DISPLAY) XCB, and no display a null source
    // that says so (noDisplayReason()).
    static std::unique_ptr<ScreenSource> createForSession();
};

// Why a session has no screen at all: it names both variables a desktop session sets.
QString noDisplayReason();
// Whether createForSession() finds no screen at all (no source forced, no display set).
bool sessionHasNoDisplay();

} // namespace glintmere
