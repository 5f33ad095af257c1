#include "recognition/FrameReading.h"

#include "recognition/PartReading.h"
#include "recognition/RecognizerPool.h"
#include "recognition/ScreenMemory.h"
#include "recognition/ScreenPanes.h"

#include <QLoggingCategory>

namespace glintmere {

Q_DECLARE_LOGGING_CATEGORY(lcOcr)

Expected<QList<ReadLine>> readWholeFrame(RecognizerPool &pool, Pix *image, const LumaFrame &frame, QList<QRect> *tables)
{
    Expected<RecognizerPool::Loan> recognizer = pool.take();
    if (!recognizer)
        return Expected<QList<ReadLine>>::failure(recognizer.error());
    // Each pane alone: a window's text is never read as one line with its neighbour's,
    // and a change in one window does not alter how the others are laid out.
    const ScreenPanes panes = screenPanes(frame);
    qCDebug(lcOcr) << "reading" << panes.bounds.size() << "panes";
    if (tables)
        *tables = panes.bounds.size() > 1 ? tableAreas(panes) : QList<QRect>();
    Expected<QList<ReadLine>> lines = QList<ReadLine>();
    if (panes.bounds.size() <= 1) {
        lines = (*recognizer.value()).read(image, LayoutHint::Page);
    } else {
        for (int pane = 0; pane < panes.bounds.size(); ++pane) {
            Expected<QList<ReadLine>> read = readPane(*recognizer.value(), image, panes, pane,
                panes.table.value(pane) ? LayoutHint::Scattered : LayoutHint::Page);
            if (!read) {
                lines = read;
                break;
            }
            lines.value() += read.value();
        }
    }
    if (lines)
        sortInReadingOrder(lines.value());
    return lines;
}

} // namespace glintmere
