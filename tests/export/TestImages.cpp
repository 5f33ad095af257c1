#include "TestImages.h"

#include <QFile>
#include <QPainter>

#include <turbojpeg.h>

bool writeJpeg(const QImage &image, const QString &path, int subsampling, int quality)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    tjhandle handle = tjInitCompress();
    unsigned char *jpeg = nullptr;
    unsigned long size = 0;
    const int status = tjCompress2(handle, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(), TJPF_RGB,
                                   &jpeg, &size, subsampling, quality, 0);
    tjDestroy(handle);
    if (status != 0)
        return false;
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(reinterpret_cast<const char *>(jpeg), qint64(size)) == qint64(size);
    tjFree(jpeg);
    return written;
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
