#include "store/CapturePicture.h"

#include "core/FfmpegHandles.h"
#include "store/CaptureDecoder.h"

#include <cstdlib>

namespace glintmere {

namespace {

// Pixels libswscale may write beyond the end of a row.
constexpr int swscaleRowSlack = 32;

// The pixel format of planes with the given chroma subsampling, or none.
AVPixelFormat formatOf(const CapturePlanes &planes)
{
    if (!planes.hasChroma)
        return AV_PIX_FMT_GRAY8;
    switch (planes.chromaShiftX * 4 + planes.chromaShiftY) {
    case 0:
        return AV_PIX_FMT_YUV444P;
    case 1:
        return AV_PIX_FMT_YUV440P;
    case 4:
        return AV_PIX_FMT_YUV422P;
    case 5:
        return AV_PIX_FMT_YUV420P;
    case 8:
        return AV_PIX_FMT_YUV411P;
    default:
        return AV_PIX_FMT_NONE;
    }
}

} // namespace

QSize fittedPictureSize(QSize full, QSize requested)
{
    if (full.isEmpty())
        return full;
    QSize wanted = requested;
    if (wanted.width() <= 0 && wanted.height() <= 0)
        return full;
    if (wanted.width() <= 0)
        wanted.setWidth(full.width());
    if (wanted.height() <= 0)
        wanted.setHeight(full.height());
    if (wanted.width() >= full.width() && wanted.height() >= full.height())
        return full;
    return full.scaled(wanted, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

Expected<QImage> readCapturePicture(CaptureDecoder &decoder, const QUrl &location, QSize requested, QSize *fullSize)
{
    using Result = Expected<QImage>;
    // A picture drawn smaller than the capture is decoded shrunk to no less than that,
    // then brought to its size by the area average below.
    const auto planes = decoder.decode(location, requested);
    if (!planes)
        return Result::failure(planes.error());
    const CapturePlanes &source = planes.value();
    const QSize decoded(source.width, source.height);
    const QSize full(source.fullWidth, source.fullHeight);
    if (fullSize)
        *fullSize = full;
    const QSize drawn = fittedPictureSize(full, requested);
    const AVPixelFormat format = formatOf(source);
    if (format == AV_PIX_FMT_NONE)
        return Result::failure(QStringLiteral("the capture's colour layout cannot be shown"));

    // libswscale's vector paths write rows in whole blocks of pixels, past the end of a
    // row whose width is not a multiple of theirs: the last row of a 1100-pixel-wide
    // picture ran over the image's memory (a 1366-pixel laptop screen would too). Each
    // row gets room for a block beyond its end.
    const qsizetype stride = (qsizetype(drawn.width() + swscaleRowSlack) * 4 + 63) / 64 * 64;
    auto *pixels = static_cast<uchar *>(std::malloc(std::size_t(stride) * std::size_t(drawn.height())));
    QImage picture = pixels
        ? QImage(pixels, drawn.width(), drawn.height(), stride, QImage::Format_RGB32, std::free, pixels)
        : QImage();
    if (picture.isNull()) {
        std::free(pixels);
        return Result::failure(
            QStringLiteral("out of memory for a picture of %1 x %2").arg(drawn.width()).arg(drawn.height()));
    }
    // Shrinking averages whole areas, which keeps small text legible; at full size
    // only the colours are converted. Exact rounding and chroma interpolated for every
    // output pixel would take libswscale off its vector paths (8 ms instead of 0.5 for
    // a 1080p picture, 9 instead of 2 shrunk), for colours at most one step closer.
    const int flags = drawn == decoded ? SWS_POINT : SWS_AREA;
    ffmpeg::ScaleContext scale(sws_getContext(decoded.width(), decoded.height(), format, drawn.width(), drawn.height(),
        AV_PIX_FMT_BGRA, flags, nullptr, nullptr, nullptr));
    if (!scale)
        return Result::failure(QStringLiteral("the capture's picture cannot be converted"));
    // The captures' JPEG planes: full-range BT.601.
    const int *bt601 = sws_getCoefficients(SWS_CS_ITU601);
    sws_setColorspaceDetails(scale.get(), bt601, 1, bt601, 1, 0, 1 << 16, 1 << 16);
    const uint8_t *const from[4] = {source.luma.data(), source.hasChroma ? source.cb.data() : nullptr,
        source.hasChroma ? source.cr.data() : nullptr, nullptr};
    const int fromStrides[4] = {source.lumaStride, source.chromaStride, source.chromaStride, 0};
    uint8_t *const to[4] = {picture.bits(), nullptr, nullptr, nullptr};
    const int toStrides[4] = {int(picture.bytesPerLine()), 0, 0, 0};
    sws_scale(scale.get(), from, fromStrides, 0, decoded.height(), to, toStrides);
    return Result(std::move(picture));
}

} // namespace glintmere
