#pragma once

#include "recognition/ReadLine.h"

#include <QList>
#include <QRect>
#include <QRegion>

namespace glintmere {

// The lines of a screen in reading order window by window: the lines whose middles lie
// in one of `windows` (where each window shows on the screen, in its pixels; the first
// that holds a line's middle takes it) stand together, and inside each top to bottom,
// left to right (sortInReadingOrder). The windows follow one another as the blocks of a
// page do: what lies wholly above comes first (a panel along the top), then side by
// side left to right, each column top to bottom; where no straight cut parts them (one
// window over another) by their tops. This order stays when only the focus changes,
// and reads a window's text in one piece however its lines lie beside another's.
// Lines in no window go by where they are, as windows of their own.
void sortWindowByWindow(QList<ReadLine> &lines, const QList<QRegion> &windows);

// The same with the panes a picture was cut into (ScreenPanes::bounds) standing for
// its windows, where no list of windows is known (a replayed frame, a screen shared
// through the portal): a line goes with the smallest pane around its middle that is
// large enough to be a window (a table's column is not), and those that
// no straight cut parts are read as one, top to bottom: the picture does not tell a
// code block on a page from a window over another. A screen of one such pane is read
// as sortInReadingOrder does.
void sortPaneByPane(QList<ReadLine> &lines, const QList<QRect> &panes);

} // namespace glintmere
