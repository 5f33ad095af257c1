#pragma once

#include "capture/ScreenSource.h"

#include <QImage>

// One monitor showing one picture, and no windows.
class PictureSource final : public glintmere::ScreenSource
{
public:
    explicit PictureSource(QImage picture)
        : m_picture(std::move(picture))
    {
    }
    glintmere::Expected<QList<glintmere::DisplayInfo>> activeDisplays() override
    {
        return QList<glintmere::DisplayInfo> {{1, QStringLiteral("picture"), QRect(QPoint(), m_picture.size())}};
    }
    glintmere::Expected<QImage> grab(const glintmere::DisplayInfo &) override { return m_picture; }

private:
    QImage m_picture;
};
