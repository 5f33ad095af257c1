#pragma once

#include "capture/ScreenSource.h"

namespace glintmere {

// A session without any screen to read: no displays, and nothing to grab. With a
// reason, listing the displays fails with it, so that the user learns why there are none.
class NullScreenSource final : public ScreenSource
{
public:
    explicit NullScreenSource(QString reason = {})
        : m_reason(std::move(reason))
    {
    }

    Expected<QList<DisplayInfo>> activeDisplays() override
    {
        if (!m_reason.isEmpty())
            return Expected<QList<DisplayInfo>>::failure(m_reason);
        return QList<DisplayInfo> {};
    }
    Expected<QImage> grab(const DisplayInfo &) override
    {
        return Expected<QImage>::failure(QStringLiteral("no screen is available in this session"));
    }

private:
    QString m_reason;
};

} // namespace glintmere
