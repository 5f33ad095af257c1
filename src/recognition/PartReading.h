#pragma once

#include "core/Expected.h"
#include "recognition/ReadLine.h"
#include "recognition/TextRecognizer.h"

#include <QList>
#include <QRect>

struct Pix;

namespace glintmere {

struct ScreenPanes;

// The lines of `area` of `image` (the whole image when `area` is empty), read alone by
// `recognizer`; boxes in the image's coordinates all the same. A part is cut out with a
// border of its own background: text touching the edge of a picture is read less
// reliably.
Expected<QList<ReadLine>> readPart(
    TextRecognizer &recognizer, Pix *image, const QRect &area, LayoutHint layout = LayoutHint::Page);
// The lines of one pane of `image`, read alone: the other panes within its bounds are
// painted over with its background.
Expected<QList<ReadLine>> readPane(
    TextRecognizer &recognizer, Pix *image, const ScreenPanes &panes, int pane, LayoutHint layout = LayoutHint::Page);

} // namespace glintmere
