#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace glintmere {

// What a movie's video track is encoded with: the codec, the frame size and the
// encoder's options, kept in order so that the printed form reads the same every run.
struct VideoSettings
{
    QString codec; // the track's sample description tag: "hvc1" or "avc1"
    QString encoder; // the FFmpeg encoder: "libx265" or "libx264"
    int width = 0;
    int height = 0;
    // Encoder options: passed to the encoder by name, as `avcodec_open2` takes them.
    QList<QPair<QString, QString>> compression;

    // "[codec: hvc1, height: 1080, width: 1920, compression: [preset: fast, ...]]"
    QString description() const;
};

// The background pass: HEVC, with a closed group of pictures of `groupLength`
// frames (one IDR frame, then P frames only), so that one encoded group can be
// written again and again. Sized for 3840 x 2160 until the caller sets its size;
// `smallerSide`, the smaller side of that size, sets the largest coding block.
VideoSettings backgroundVideoSettings(int groupLength, int smallerSide);

// The final movie: screen text must stay sharp, so a low constant rate factor;
// H.264 because libx265 encoded 1080p text frames about five times slower than
// libx264 here, and no sharper at the same size (docs/ARCHITECTURE.md has the figures).
VideoSettings finalVideoSettings(int width, int height);

} // namespace glintmere
