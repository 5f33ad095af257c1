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
// recognizer of `pool`, in reading order pane by pane (sortPaneByPane). `tables` gets
// where panes were read as tables (tableAreas), `panes` the panes' bounds.
Expected<QList<ReadLine>> readWholeFrame(RecognizerPool &pool, Pix *image, const LumaFrame &frame,
    QList<QRect> *tables = nullptr, QList<QRect> *panes = nullptr);

} // namespace glintmere
