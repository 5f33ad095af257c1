#pragma once

#include "capture/ExclusionSettings.h"
#include "capture/ScreenSource.h"

#include <QImage>
#include <QRegion>

namespace glintmere {

// Decides which windows are excluded and where they show in a display's picture.
class WindowExclusions
{
public:
    explicit WindowExclusions(ExclusionLists lists);

    bool excludes(const ScreenWindow &window) const;

    // Where excluded windows show in `display` (root coordinates), in the display's
    // own pixels. `windows` go bottom to top: an opaque window that is not excluded
    // hides the part of an excluded one below it, and that part stays visible in the
    // picture; a translucent one (a 32-bit visual) hides nothing.
    QRegion hiddenArea(const QList<ScreenWindow> &windows, const QRect &display) const;

private:
    ExclusionLists m_lists;
};

// Paints `area` black in `image`, clipped to the image.
void blackOut(QImage &image, const QRegion &area);

} // namespace glintmere
