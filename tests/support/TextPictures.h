#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QStringList>

// Where the lines of a text picture go: black DejaVu Sans on white, one line per
// entry, `lineStep` pixels apart from the first baseline.
struct TextLayout
{
    QSize size {1000, 420};
    int pixelSize = 40;
    int left = 40;
    int firstBaseline = 80;
    int lineStep = 90;
};

// The lines drawn as a JPEG file's bytes (quality 90), for recognition to read.
QByteArray textJpeg(const QStringList &lines, const TextLayout &layout = {});

// A picture as a JPEG file's bytes, as the program writes a capture (quality 85).
QByteArray jpegOf(const QImage &image, int quality = 85);
