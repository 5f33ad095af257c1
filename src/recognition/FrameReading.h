#pragma once

#include "core/Expected.h"
#include "recognition/ReadLine.h"

#include <QList>
#include <QRect>

struct Pix;

namespace glintmere {

class RecognizerPool;
class TextRecognizer;
struct LumaFrame;
struct PaneKinds;
struct ScreenPanes;

// The lines of a whole frame (`frame` its brightness), read pane by pane with a
// recognizer of `pool`, in reading order pane by pane (sortPaneByPane). `kinds` gets
// how its panes were seen (paneKindsOf), `panes` the panes' bounds.
Expected<QList<ReadLine>> readWholeFrame(RecognizerPool &pool, Pix *image, const LumaFrame &frame,
    PaneKinds *kinds = nullptr, QList<QRect> *panes = nullptr);
// Where `panes`, a division of all of `frame`, holds tables and panes of mixed brightness.
PaneKinds paneKindsOf(const LumaFrame &frame, const ScreenPanes &panes);
// The lines of pane `pane` of `panes` (a division of a frame, or of a part of it), read
// with the settings the whole reading gives such a pane: a table's cells as scattered
// words, anything else as one block of lines, and a pane of mixed brightness also with
// the page layout, the reading with more letters and digits kept.
Expected<QList<ReadLine>> readPaneAsWhole(
    TextRecognizer &recognizer, Pix *image, const ScreenPanes &panes, int pane, bool table, bool mixed);

} // namespace glintmere
