#pragma once

#include "core/Expected.h"

#include <QByteArray>
#include <QImage>

#include <memory>

struct Pix;

namespace glintmere {

struct PixDeleter
{
    void operator()(Pix *pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The limits within which a file is worth handing to the text recogniser. A larger
// picture than any display would need is refused before a byte of it is decoded.
namespace recognitionLimits {
constexpr int minSide = 3; // the recogniser cannot scale anything smaller
constexpr int maxSide = 16384;
constexpr qint64 maxPixels = 8192LL * 8192LL;
constexpr qint64 maxFileBytes = 256LL * 1024 * 1024;
} // namespace recognitionLimits

// Decodes the JPEG bytes of a capture into a 32-bit Leptonica image, as the
// recogniser wants it. Refuses what is not a JPEG, a damaged or truncated stream
// (any decoder warning counts: a grey-filled half picture would only give wrong
// text) and pictures outside recognitionLimits. The error says what is wrong.
Expected<PixPtr> decodeJpegForRecognition(const QByteArray &jpeg);
// The same image from a picture decoded already (a grab, a frame of an archive
// segment), within the same limits.
Expected<PixPtr> pixForRecognition(const QImage &picture);

} // namespace glintmere
