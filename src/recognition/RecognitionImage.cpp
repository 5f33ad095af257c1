#include "recognition/RecognitionImage.h"

#include "core/TurboJpegHandle.h"

#include <leptonica/allheaders.h>

#include <bit>

namespace glintmere {

void PixDeleter::operator()(Pix *pix) const
{
    pixDestroy(&pix);
}

namespace {

// Leptonica keeps a 32-bit pixel as one native word 0xRRGGBBAA, so on a
// little-endian machine its bytes lie in memory as A, B, G, R.
constexpr TJPF leptonicaPixelFormat = std::endian::native == std::endian::little ? TJPF_XBGR : TJPF_RGBX;

bool looksLikeJpeg(const QByteArray &bytes)
{
    return bytes.size() >= 3 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8 && uchar(bytes[2]) == 0xFF;
}

QString decoderError(void *handle)
{
    return QString::fromLocal8Bit(tjGetErrorStr2(handle));
}

QString sizeRefusal(int width, int height)
{
    using namespace recognitionLimits;
    if (width < minSide || height < minSide)
        return QStringLiteral("the image of %1x%2 pixels is too small to hold text").arg(width).arg(height);
    if (width > maxSide || height > maxSide || qint64(width) * height > maxPixels)
        return QStringLiteral("the image of %1x%2 pixels is larger than any screen this program records")
            .arg(width)
            .arg(height);
    return {};
}

} // namespace

Expected<PixPtr> pixForRecognition(const QImage &picture)
{
    if (const QString refusal = sizeRefusal(picture.width(), picture.height()); !refusal.isEmpty())
        return Expected<PixPtr>::failure(refusal);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    PixPtr pix(pixCreate(rgb.width(), rgb.height(), 32));
    if (!pix || rgb.isNull())
        return Expected<PixPtr>::failure(
            QStringLiteral("not enough memory for an image of %1x%2 pixels").arg(rgb.width()).arg(rgb.height()));
    pixSetSpp(pix.get(), 3);
    const int wordsPerLine = pixGetWpl(pix.get());
    l_uint32 *words = pixGetData(pix.get());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *from = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        l_uint32 *to = words + qsizetype(y) * wordsPerLine;
        // QRgb is 0xAARRGGBB, a Leptonica pixel 0xRRGGBBAA.
        for (int x = 0; x < rgb.width(); ++x)
            to[x] = l_uint32(from[x]) << 8;
    }
    return pix;
}

Expected<PixPtr> decodeJpegForRecognition(const QByteArray &jpeg)
{
    using namespace recognitionLimits;
    if (jpeg.isEmpty())
        return Expected<PixPtr>::failure(QStringLiteral("the file is empty"));
    if (!looksLikeJpeg(jpeg))
        return Expected<PixPtr>::failure(QStringLiteral("the file is not a JPEG image"));

    TurboJpegHandle decoder(tjInitDecompress());
    if (!decoder)
        return Expected<PixPtr>::failure(QStringLiteral("the JPEG decoder could not start"));
    const auto *data = reinterpret_cast<const unsigned char *>(jpeg.constData());
    const auto size = static_cast<unsigned long>(jpeg.size());
    int width = 0, height = 0, subsampling = 0, colorspace = 0;
    if (tjDecompressHeader3(decoder.get(), data, size, &width, &height, &subsampling, &colorspace) != 0)
        return Expected<PixPtr>::failure(
            QStringLiteral("the JPEG header is unreadable (%1)").arg(decoderError(decoder.get())));
    if (const QString refusal = sizeRefusal(width, height); !refusal.isEmpty())
        return Expected<PixPtr>::failure(refusal);

    PixPtr pix(pixCreate(width, height, 32));
    if (!pix)
        return Expected<PixPtr>::failure(
            QStringLiteral("not enough memory for an image of %1x%2 pixels").arg(width).arg(height));
    pixSetSpp(pix.get(), 3); // opaque RGB, as Leptonica's own JPEG reader marks it
    auto *pixels = reinterpret_cast<unsigned char *>(pixGetData(pix.get()));
    const int pitch = pixGetWpl(pix.get()) * 4;
    // LIMITSCANS refuses progressive streams crafted with endless scans.
    const int flags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;
    if (tjDecompress2(decoder.get(), data, size, pixels, width, pitch, height, leptonicaPixelFormat, flags) != 0)
        return Expected<PixPtr>::failure(
            QStringLiteral("the JPEG data is damaged (%1)").arg(decoderError(decoder.get())));
    return pix;
}

} // namespace glintmere
