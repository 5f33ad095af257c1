#include "TestImages.h"

#include <QFile>
#include <QPainter>

#include "core/TurboJpegHandle.h"

bool writeJpeg(const QImage &image, const QString &path, int subsampling, int quality)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    const glintmere::TurboJpegHandle handle(tjInitCompress());
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle.get(), rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
        TJPF_RGB, &jpeg, &size, subsampling, quality, 0);
    const glintmere::TurboJpegBuffer buffer(jpeg);
    if (status != 0)
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
        && file.write(reinterpret_cast<const char *>(jpeg), qint64(size)) == qint64(size);
}

QImage solidImage(QSize size, QColor color, QSize cornerSize, QColor cornerColor)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    if (!cornerSize.isEmpty()) {
        QPainter painter(&image);
        painter.fillRect(QRect(QPoint(0, size.height() - cornerSize.height()), cornerSize), cornerColor);
    }
    return image;
}
