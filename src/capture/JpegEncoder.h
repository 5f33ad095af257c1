#pragma once

#include "app/Expected.h"

#include <QByteArray>
#include <QImage>

#include <memory>

namespace glintmere {

// Encodes screen images as baseline JPEG through libjpeg-turbo. One encoder per
// thread: the compressor handle is not shareable.
class JpegEncoder
{
public:
    // 85 keeps small text sharp enough for OCR and for reading it back in the
    // gallery (libjpeg's default 75 already smears the edges of 11-pixel glyphs),
    // while a 1080p screen of text stays a few hundred kilobytes. Chroma is halved
    // both ways (4:2:0): text is told apart by luminance, and full chroma would cost
    // a third more bytes for colour fringes nobody reads.
    static constexpr int quality = 85;

    JpegEncoder();
    ~JpegEncoder();
    JpegEncoder(const JpegEncoder &) = delete;
    JpegEncoder &operator=(const JpegEncoder &) = delete;

    // Any image format; Format_RGB32 and Format_ARGB32 are read without conversion.
    Expected<QByteArray> encode(const QImage &image);

private:
    struct Destroy
    {
        void operator()(void *handle) const;
    };
    std::unique_ptr<void, Destroy> m_handle;
};

} // namespace glintmere
