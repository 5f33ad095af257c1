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

VideoSettings backgroundVideoSettings(int groupLength, int smallerSide)
{
    const QString group = QString::number(groupLength);
    // The largest coding tree block the picture holds: large blocks make a flat
    // frame cheaper to decode, and the encoder takes no picture smaller than one.
    const int block = smallerSide >= 64 ? 64 : smallerSide >= 32 ? 32 : 16;
    // Every frame of this pass is one flat colour, so quality costs nothing; what
    // matters is that the group is closed and has no B frames, so that its packets
    // decode the same wherever they are written again. The loop filters would not
    // change a flat picture, and leaving them out makes every frame cheaper to
    // decode in the second pass; a handful of frames pays for neither lookahead
    // nor a thread pool.
    return VideoSettings {
        QStringLiteral("hvc1"),
        QStringLiteral("libx265"),
        3840,
        2160,
        {{QStringLiteral("preset"), QStringLiteral("ultrafast")}, {QStringLiteral("profile"), QStringLiteral("main")},
            {QStringLiteral("crf"), QStringLiteral("18")},
            {QStringLiteral("x265-params"),
                QStringLiteral("log-level=error:keyint=%1:min-keyint=%1:bframes=0:open-gop=0:scenecut=0:rc-lookahead=0:"
                               "deblock=0:sao=0:ctu=%2:wpp=0:lookahead-slices=0:frame-threads=1:pools=none")
                    .arg(group)
                    .arg(block)}},
    };
}

VideoSettings finalVideoSettings(int width, int height)
{
    // libx264 would run one and a half threads a core, each holding frames of its
    // own (about 22 MB at 1080p): 700 MB on 16 cores. The export feeds it from one
    // compositing thread, which two encoding threads keep up with; up to four give
    // the same movie bit for bit here, more a slightly larger and worse one. The
    // lookahead's hand-over buffer (sync-lookahead) only smooths threading and
    // changes nothing in the movie.
    // The lookahead (with the macroblock tree it feeds) and B frames hold a dozen
    // more frames with their analysis, about 105 MB at 1080p, and run the window
    // past 300 MB during an export. Without them, at CRF 15 instead of 14, a
    // recorded session's movie keeps its SSIM against the captures (0.9983 against
    // 0.9981), is 13% larger and encodes 1.8 times as fast.
    return VideoSettings {
        QStringLiteral("avc1"),
        QStringLiteral("libx264"),
        width,
        height,
        {{QStringLiteral("preset"), QStringLiteral("veryfast")}, {QStringLiteral("profile"), QStringLiteral("high")},
            {QStringLiteral("crf"), QStringLiteral("15")}, {QStringLiteral("tune"), QStringLiteral("stillimage")},
            {QStringLiteral("x264-params"),
                QStringLiteral("keyint=300:threads=2:sync-lookahead=0:rc-lookahead=0:mbtree=0:bframes=0")}},
    };
}

} // namespace glintmere
