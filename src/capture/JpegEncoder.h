#pragma once

#include "core/Expected.h"
#include "core/TurboJpegHandle.h"

#include <QByteArray>
#include <QImage>

#include <memory>

namespace glintmere {

// Encodes screen images as baseline JPEG through libjpeg-turbo. One encoder per
// thread: the compressor handle is not shareable.
class JpegEncoder
{
public:
    // 85 keeps the edges of small glyphs clean enough for OCR and for reading them
    // back in the gallery, where libjpeg's default 75 leaves visible ringing around
    // text; a 1080p screen packed with 14-pixel text still stays under 1 MB (see
    // bench_capture). Chroma is halved both ways (4:2:0): text is told apart by
    // luminance, and full chroma costs about half as many bytes again.
    static constexpr int quality = 85;

    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // Any image format; Format_RGB32 and Format_ARGB32 are read without conversion.
    Expected<QByteArray> encode(const QImage &image);

private:
    TurboJpegHandle m_handle;
};

} // namespace glintmere
