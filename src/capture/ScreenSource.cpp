#include "capture/ScreenSource.h"

#include "capture/CaptureLog.h"
#include "capture/NullScreenSource.h"
#include "capture/PortalScreenSource.h"
#include "capture/XcbScreenSource.h"

namespace glintmere {

namespace {

enum class SourceKind { X11, Portal, Null, NoSession };

SourceKind chooseSourceKind()
{
    const QByteArray forced = qgetenv("GLINTMERE_SCREEN_SOURCE").trimmed().toLower();
    if (forced == "x11")
        return SourceKind::X11;
    if (forced == "portal")
        return SourceKind::Portal;
    if (forced == "null")
        return SourceKind::Null;
    if (!forced.isEmpty())
        qCWarning(lcCapture) << "GLINTMERE_SCREEN_SOURCE must be x11, portal or null, not" << forced;
    // Wayland sessions usually set DISPLAY too, for XWayland, whose root window shows
    // only X11 clients: the portal comes first.
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") || qgetenv("XDG_SESSION_TYPE") == "wayland")
        return SourceKind::Portal;
    if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        return SourceKind::X11;
    return SourceKind::NoSession;
}

} // namespace

Expected<WindowedGrab> ScreenSource::grabBetweenWindowLists(const DisplayInfo &display)
{
    auto before = visibleWindows();
    if (!before)
        return Expected<WindowedGrab>::failure(before.error());
    auto image = grab(display);
    if (!image)
        return Expected<WindowedGrab>::failure(image.error());
    auto after = visibleWindows();
    if (!after)
        return Expected<WindowedGrab>::failure(after.error());
    return WindowedGrab {std::move(before.value()), std::move(image.value()), std::move(after.value()), {}};
}

Expected<DisplaysGrab> ScreenSource::grabDisplaysBetweenWindowLists(const QList<DisplayInfo> &displays)
{
    if (displays.size() == 1) {
        auto one = grabBetweenWindowLists(displays.first());
        if (!one)
            return Expected<DisplaysGrab>::failure(one.error());
        return DisplaysGrab {std::move(one->windowsBefore), {Expected<QImage>(std::move(one->image))},
            std::move(one->windowsAfter), std::move(one->unshownWindows)};
    }
    auto before = visibleWindows();
    if (!before)
        return Expected<DisplaysGrab>::failure(before.error());
    QList<Expected<QImage>> images;
    for (const DisplayInfo &display : displays)
        images << grab(display);
    auto after = visibleWindows();
    if (!after)
        return Expected<DisplaysGrab>::failure(after.error());
    return DisplaysGrab {std::move(before.value()), std::move(images), std::move(after.value()), {}};
}

QString noDisplayReason()
{
    return QStringLiteral("no display: neither DISPLAY nor WAYLAND_DISPLAY is set (run it inside a desktop session)");
}

bool sessionHasNoDisplay()
{
    return chooseSourceKind() == SourceKind::NoSession;
}

bool ScreenSource::sessionListsWindows()
{
    return chooseSourceKind() == SourceKind::X11;
}

std::unique_ptr<ScreenSource> ScreenSource::createForSession()
{
    switch (chooseSourceKind()) {
    case SourceKind::X11:
        return std::make_unique<XcbScreenSource>();
    case SourceKind::Portal:
        return std::make_unique<PortalScreenSource>();
    case SourceKind::Null:
        break;
    case SourceKind::NoSession:
        return std::make_unique<NullScreenSource>(noDisplayReason());
    }
    return std::make_unique<NullScreenSource>();
}

} // namespace glintmere
