#include "app/Commands.h"

#include "app/CaptureJson.h"
#include "app/CommandStore.h"
#include "app/RecordQueries.h"
#include "app/StoreAdvice.h"
#include "core/Console.h"
#include "core/PrintableText.h"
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

QString captureLine(const SliceRow &row)
{
    // A title is whatever its window wrote: escaped, it keeps to its column.
    return captureTimeText(row.timestamp) + QLatin1Char('\t') + captureFileText(row.uri) + QLatin1Char('\t')
        + printableText(row.window.appName()) + QLatin1Char('\t') + printableText(row.window.title);
}

// The search the text and the options ask for; the options go over the text's words.
Expected<SearchQuery> searchOf(const CommandArguments &args)
{
    SearchQuery query = SearchQuery::fromTypedText(args.operands.first());
    if (args.values.contains(QStringLiteral("--app")))
        query.app = args.values.value(QStringLiteral("--app"));
    for (const auto &[option, bound] :
        {std::pair {QStringLiteral("--from"), &query.firstDay}, std::pair {QStringLiteral("--to"), &query.lastDay}}) {
        if (!args.values.contains(option))
            continue;
        const QString value = args.values.value(option);
        const QDate day = QDate::fromString(value, Qt::ISODate);
        if (value.size() != 10 || !day.isValid())
            return Expected<SearchQuery>::failure(
                QStringLiteral("%1 takes a day as YYYY-MM-DD, not '%2'").arg(option, printableText(value)));
        *bound = day;
    }
    if (query.firstDay && query.lastDay && *query.lastDay < *query.firstDay)
        return Expected<SearchQuery>::failure(
            QStringLiteral("the days end (%1) before they start (%2)")
                .arg(query.lastDay->toString(Qt::ISODate), query.firstDay->toString(Qt::ISODate)));
    return query;
}

} // namespace

// One line per matching capture, newest first: local time (ISO 8601 with its UTC
// offset), the image file (an archived capture's segment with "#frame=N"), the app and
// the title of the window in front, separated by tabs; with --json a JSON object a line
// instead. Paged, so a long record never sits in memory.
int runSearchCommand(const CommandArguments &args)
{
    const auto query = searchOf(args);
    if (!query) {
        std::fprintf(stderr, "glintmere search: %s\n", qPrintable(query.error()));
        return 2;
    }
    const bool json = args.hasOption("--json");
    const Database &store = commandStore().container();
    if (!query->app.isEmpty()) {
        // Not an error: the record simply holds no capture of it.
        const auto known = store.knowsApp(query->app);
        if (!known)
            return readFailed(store, known.error());
        if (!known.value()) {
            const auto names = store.appNames();
            const QString apps = names && !names->isEmpty() ? printableText(names->join(QStringLiteral(", ")))
                                                            : QStringLiteral("none yet");
            std::fprintf(stderr, "glintmere: no capture of an app named \"%s\" (apps in the record: %s)\n",
                qPrintable(printableText(query->app)), qPrintable(apps));
            return 0;
        }
    }
    std::optional<SliceKey> after;
    for (;;) {
        const auto page = store.slicesPage(query.value(), after, pageSize);
        if (!page)
            return readFailed(store, page.error());
        for (const SliceRow &row : page.value()) {
            if (!json) {
                console::line(captureLine(row));
                continue;
            }
            const auto hit = searchHitJson(store, row, query->text);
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
