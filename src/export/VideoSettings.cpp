#include "export/VideoSettings.h"

#include <QStringList>

namespace glintmere {

QString VideoSettings::description() const
{
    QStringList options;
    for (const auto &[key, value] : compression)
        options << key + QStringLiteral(": ") + value;
    return QStringLiteral("[codec: %1, height: %2, width: %3, compression: [encoder: %4, %5]]")
        .arg(codec)
        .arg(height)
        .arg(width)
        .arg(encoder, options.join(QStringLiteral(", ")));
}

VideoSettings backgroundVideoSettings(int groupLength)
{
    const QString group = QString::number(groupLength);
    // Every frame of this pass is one flat colour, so quality costs nothing; what
    // matters is that the group is closed and has no B frames, so that its packets
    // decode the same wherever they are written again.
    return VideoSettings{
        QStringLiteral("hvc1"),
        QStringLiteral("libx265"),
        3840,
        2160,
        {{QStringLiteral("preset"), QStringLiteral("ultrafast")},
         {QStringLiteral("profile"), QStringLiteral("main")},
         {QStringLiteral("crf"), QStringLiteral("18")},
         {QStringLiteral("x265-params"),
          QStringLiteral("log-level=error:keyint=%1:min-keyint=%1:bframes=0:open-gop=0:scenecut=0:frame-threads=1")
              .arg(group)}},
    };
}

VideoSettings finalVideoSettings(int width, int height)
{
    return VideoSettings{
        QStringLiteral("avc1"),
        QStringLiteral("libx264"),
        width,
        height,
        {{QStringLiteral("preset"), QStringLiteral("veryfast")},
         {QStringLiteral("profile"), QStringLiteral("high")},
         {QStringLiteral("crf"), QStringLiteral("14")},
         {QStringLiteral("tune"), QStringLiteral("stillimage")},
         {QStringLiteral("x264-params"), QStringLiteral("keyint=300")}},
    };
}

} // namespace glintmere
