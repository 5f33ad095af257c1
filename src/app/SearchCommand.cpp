#include "app/Commands.h"

#include "core/Console.h"
#include "store/Database.h"
#include "store/Persistence.h"

#include <QDateTime>

#include <cstdio>

namespace glintmere {

namespace {

constexpr int pageSize = 500;

QString captureLine(const SliceRow &row)
{
    const QString time = QDateTime::fromSecsSinceEpoch(row.timestamp)
                             .toOffsetFromUtc(QDateTime::fromSecsSinceEpoch(row.timestamp).offsetFromUtc())
                             .toString(Qt::ISODate);
    // An archived capture is named by its segment and its frame there.
    const QString file = !row.uri.isLocalFile() ? row.uri.toString()
        : CaptureLocations::segmentFrameOf(row.uri).has_value()
        ? row.uri.toLocalFile() + QLatin1Char('#') + row.uri.fragment()
        : row.uri.toLocalFile();
    return time + QLatin1Char('\t') + file;
}

} // namespace

// One line per matching capture, newest first: local time (ISO 8601 with its UTC
// offset), a tab, the image file (an archived capture's segment with "#frame=N").
// Paged, so a long record never sits in memory.
int runSearchCommand(const CommandArguments &args)
{
    const QString &text = args.operands.first();
    const Database &store = PersistenceController::shared().container();
    std::optional<SliceKey> after;
    for (;;) {
        const auto page = store.slicesPage(text, after, pageSize);
        if (!page) {
            std::fprintf(stderr, "glintmere: reading the store failed: %s\n", qPrintable(page.error()));
            return 1;
        }
        for (const SliceRow &row : page.value())
            console::line(captureLine(row));
        if (page->size() < pageSize)
            break;
        after = page->last().key();
    }
    return 0;
}

} // namespace glintmere
