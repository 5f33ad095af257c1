#pragma once

#include "capture/ScreenSource.h"

namespace glintmere {

// A session without any screen to read: no displays, and nothing to grab.
class NullScreenSource final : public ScreenSource
{
public:
    Expected<QList<DisplayInfo>> activeDisplays() override { return QList<DisplayInfo> {}; }
    Expected<QImage> grab(const DisplayInfo &) override
    {
        return Expected<QImage>::failure(QStringLiteral("no screen is available in this session"));
    }
};

} // namespace glintmere
