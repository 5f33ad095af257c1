#pragma once

#include <QImage>
#include <QString>

// Writes `image` as a JPEG with TurboJPEG; `subsampling` is a TJSAMP value.
bool writeJpeg(const QImage &image, const QString &path, int subsampling, int quality = 95);

// An image of `size` filled with `color`, the bottom-left `cornerSize` of it with `cornerColor`.
QImage solidImage(QSize size, QColor color, QSize cornerSize = {}, QColor cornerColor = {});
