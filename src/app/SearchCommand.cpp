#include "app/Commands.h"

#include "app/CaptureJson.h"
#include "app/CommandStore.h"
#include "app/RecordQueries.h"
#include "app/StoreAdvice.h"
#include "core/Console.h"
#include "store/Database.h"
#include "store/Persistence.h"

#include <cstdio>

#include <sqlite3.h>

namespace glintmere {

namespace {

constexpr int pageSize = 500;

int readFailed(const Database &store, const QString &error)
{
    std::fprintf(stderr, "glintmere: reading the store failed: %s\n", qPrintable(error));
    if (!store.damage().reason().isEmpty())
        std::fprintf(stderr, "glintmere: %s\n", qPrintable(adviceForStoreFailure(SQLITE_CORRUPT)));
    return 1;
}

} // namespace

// One line per matching capture, newest first: local time (ISO 8601 with its UTC
// offset), a tab, the image file (an archived capture's segment with "#frame=N"); with
// --json a JSON object a line instead. Paged, so a long record never sits in memory.
int runSearchCommand(const CommandArguments &args)
{
    const QString &text = args.operands.first();
    const bool json = args.hasOption("--json");
    const Database &store = commandStore().container();
    std::optional<SliceKey> after;
    for (;;) {
        const auto page = store.slicesPage(text, after, pageSize);
        if (!page)
            return readFailed(store, page.error());
        for (const SliceRow &row : page.value()) {
            if (!json) {
                console::line(captureTimeText(row.timestamp) + QLatin1Char('\t') + captureFileText(row.uri));
                continue;
            }
            const auto hit = searchHitJson(store, row, text);
            if (!hit)
                return readFailed(store, hit.error());
            console::line(QString::fromUtf8(jsonLine(hit.value())));
        }
        if (page->size() < pageSize)
            break;
        after = page->last().key();
    }
    return 0;
}

} // namespace glintmere
