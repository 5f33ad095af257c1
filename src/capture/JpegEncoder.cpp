#include "capture/JpegEncoder.h"

#include <turbojpeg.h>

namespace glintmere {

JpegEncoder::JpegEncoder()
    : m_handle(tjInitCompress())
{
}

JpegEncoder::~JpegEncoder() = default;

Expected<QByteArray> JpegEncoder::encode(const QImage &image)
{
    if (!m_handle)
        return Expected<QByteArray>::failure(QStringLiteral("the JPEG encoder could not be set up"));
    if (image.isNull())
        return Expected<QByteArray>::failure(QStringLiteral("the image to encode is empty"));

    // 0xAARRGGBB words lie in memory as B, G, R, A on little-endian hosts.
    const bool bgrx = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    QImage source = image;
    int pixelFormat = bgrx ? TJPF_BGRX : TJPF_XRGB;
    if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32) {
        // Alpha is ignored, as JPEG has none; what lies under it is what was drawn.
        source = image.convertToFormat(QImage::Format_RGB888);
        pixelFormat = TJPF_RGB;
    }

    unsigned char *jpeg = nullptr;
    unsigned long jpegSize = 0;
    const int status = tjCompress2(m_handle.get(), source.constBits(), source.width(), int(source.bytesPerLine()),
        source.height(), pixelFormat, &jpeg, &jpegSize, TJSAMP_420, quality, 0);
    const TurboJpegBuffer jpegBuffer(jpeg);
    if (status != 0) {
        return Expected<QByteArray>::failure(
            QStringLiteral("JPEG encoding failed: ") + QString::fromLocal8Bit(tjGetErrorStr2(m_handle.get())));
    }
    return QByteArray(reinterpret_cast<const char *>(jpeg), qsizetype(jpegSize));
}

} // namespace glintmere
