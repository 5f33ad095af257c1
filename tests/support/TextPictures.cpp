#include "TextPictures.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

QByteArray textJpeg(const QStringList &lines, const TextLayout &layout)
{
    QImage image(layout.size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(layout.pixelSize);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(layout.left, layout.firstBaseline + i * layout.lineStep, lines[i]);
    painter.end();
    return jpegOf(image, 90);
}

QByteArray jpegOf(const QImage &image, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", quality);
    return bytes;
}
