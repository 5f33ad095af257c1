#include "recognition/FrameReading.h"

#include "recognition/PartReading.h"
#include "recognition/ReadingOrder.h"
#include "recognition/RecognizerPool.h"
#include "recognition/ScreenMemory.h"
#include "recognition/ScreenPanes.h"

#include <QLoggingCategory>

#include <algorithm>

namespace glintmere {

Q_DECLARE_LOGGING_CATEGORY(lcOcr)

namespace {

// Below this share of its pixels on its background a pane is of mixed brightness.
constexpr double minPlainBackground = 0.85;

qsizetype letterAndDigitCount(const QList<ReadLine> &lines)
{
    qsizetype count = 0;
    for (const ReadLine &line : lines) {
        count += std::count_if(
            line.line.text.cbegin(), line.line.text.cend(), [](QChar c) { return c.isLetterOrNumber(); });
    }
    return count;
}

// Which of `panes` are of mixed brightness, so read both ways (readPaneAsWhole).
QList<bool> mixedPanes(const LumaFrame &frame, const ScreenPanes &panes)
{
    QList<bool> mixed;
    for (int pane = 0; pane < panes.bounds.size(); ++pane)
        mixed << (!panes.table.value(pane) && plainBackgroundShare(frame, panes, pane) < minPlainBackground);
    return mixed;
}

} // namespace

Expected<QList<ReadLine>> readWholeFrame(
    RecognizerPool &pool, Pix *image, const LumaFrame &frame, PaneKinds *kinds, QList<QRect> *paneBounds)
{
    Expected<RecognizerPool::Loan> recognizer = pool.take();
    if (!recognizer)
        return Expected<QList<ReadLine>>::failure(recognizer.error());
    // Each pane alone: a window's text is never read as one line with its neighbour's,
    // and a change in one window does not alter how the others are laid out. A pane is
    // read as one block of lines: the page layout analysis splits output in columns
    // (`ls -l`, `column -t`, a log) into blocks and loses whole columns of it, where a
    // pane's lines run straight across; a table's cells are read as scattered words, as
    // the incremental reading reads a changed part of them. A pane of mixed brightness
    // (a picture with a bar of light text over it) can lose its text so, and the page
    // layout finds it: such a pane is read both ways (readPaneAsWhole).
    const ScreenPanes panes = screenPanes(frame);
    qCDebug(lcOcr) << "reading" << panes.bounds.size() << "panes";
    const QList<bool> mixed = mixedPanes(frame, panes);
    if (kinds)
        *kinds = panes.bounds.size() > 1 ? PaneKinds {tableAreas(panes), paneAreas(panes, mixed)} : PaneKinds {};
    Expected<QList<ReadLine>> lines = QList<ReadLine>();
    if (panes.bounds.size() <= 1) {
        lines = (*recognizer.value()).read(image, LayoutHint::Page);
    } else {
        for (int pane = 0; pane < panes.bounds.size(); ++pane) {
            Expected<QList<ReadLine>> read
                = readPaneAsWhole(*recognizer.value(), image, panes, pane, panes.table.value(pane), mixed.value(pane));
            if (!read) {
                lines = read;
                break;
            }
            lines.value() += read.value();
        }
    }
    if (paneBounds)
        *paneBounds = panes.bounds;
    if (lines)
        sortPaneByPane(lines.value(), panes.bounds);
    return lines;
}

PaneKinds paneKindsOf(const LumaFrame &frame, const ScreenPanes &panes)
{
    return PaneKinds {tableAreas(panes), paneAreas(panes, mixedPanes(frame, panes))};
}

Expected<QList<ReadLine>> readPaneAsWhole(
    TextRecognizer &recognizer, Pix *image, const ScreenPanes &panes, int pane, bool table, bool mixed)
{
    Expected<QList<ReadLine>> read
        = readPane(recognizer, image, panes, pane, table ? LayoutHint::Scattered : LayoutHint::Block);
    if (read && mixed) {
        Expected<QList<ReadLine>> page = readPane(recognizer, image, panes, pane, LayoutHint::Page);
        if (!page || letterAndDigitCount(page.value()) > letterAndDigitCount(read.value()))
            read = std::move(page);
    }
    return read;
}

} // namespace glintmere
