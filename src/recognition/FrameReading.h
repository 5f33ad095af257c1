#pragma once

#include "core/Expected.h"
#include "recognition/ReadLine.h"

#include <QList>
#include <QRect>

struct Pix;

namespace glintmere {

class RecognizerPool;
struct LumaFrame;

// The lines of a whole frame (`frame` its brightness), read pane by pane with a
// recognizer of `pool`, in reading order. `tables` gets where panes were read as
// tables (tableAreas).
Expected<QList<ReadLine>> readWholeFrame(
    RecognizerPool &pool, Pix *image, const LumaFrame &frame, QList<QRect> *tables = nullptr);

} // namespace glintmere
