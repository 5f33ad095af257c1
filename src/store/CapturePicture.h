#pragma once

#include "core/Expected.h"

#include <QImage>
#include <QSize>
#include <QUrl>

namespace glintmere {

class CaptureDecoder;

// A capture's picture (a JPEG file or a segment frame, through `decoder`), fitted
// within `requested` keeping its shape when that is smaller (a side of 0 or less
// follows the other side; an invalid size asks for the whole picture). Never larger
// than the capture. `fullSize`, when given, receives the capture's own size.
Expected<QImage> readCapturePicture(
    CaptureDecoder &decoder, const QUrl &location, QSize requested = {}, QSize *fullSize = nullptr);

// The size a picture of `full` pixels is drawn at for `requested`, as above.
QSize fittedPictureSize(QSize full, QSize requested);

} // namespace glintmere
