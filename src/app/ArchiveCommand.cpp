#include "app/Commands.h"

#include "app/CommandStore.h"
#include "app/DeleteSpan.h"
#include "store/ArchiveSettings.h"
#include "store/CaptureArchive.h"
#include "store/Database.h"
#include "store/Persistence.h"

#include <QDateTime>

#include <cstdio>

namespace glintmere {

namespace {

QString mebibytes(qint64 bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MiB");
}

} // namespace

// Archives the captures older than a span (the setting's by default) and prints what
// it did: captures archived, bytes before and after, captures kept as JPEGs and why.
int runArchiveCommand(const CommandArguments &args)
{
    qint64 olderThan = 0;
    if (args.hasOption("--older-than")) {
        if (args.operands.size() != 1) {
            std::fprintf(stderr, "glintmere archive: --older-than takes one duration such as 12h or 7d\n");
            return 2;
        }
        const std::optional<qint64> span = parseDuration(args.operands.first());
        if (!span) {
            std::fprintf(stderr, "glintmere archive: '%s' is not a duration such as 0s, 12h or 7d\n",
                qPrintable(args.operands.first()));
            return 2;
        }
        olderThan = *span;
    } else if (!args.operands.isEmpty()) {
        std::fprintf(stderr, "glintmere archive: unexpected argument '%s'\n", qPrintable(args.operands.first()));
        return 2;
    } else {
        const std::optional<int> days = archiveAfterDaysFromSettings();
        if (!days) {
            std::printf("Archiving is off (Storage/ArchiveAfterDays = never); --older-than DURATION archives now.\n");
            return 0;
        }
        olderThan = qint64(*days) * 86400;
    }

    Database &store = commandStore().container();
    if (store.isReadOnly()) {
        std::fprintf(stderr, "glintmere archive: the store is read-only\n");
        return 1;
    }
    ArchiveOptions options;
    options.beforeSecond = QDateTime::currentSecsSinceEpoch() - olderThan;
    const auto summary = archiveCaptures(store.nativeHandle(), store.locations(), options);
    if (!summary) {
        std::fprintf(stderr, "glintmere archive: archiving stopped: %s\n", qPrintable(summary.error()));
        return 1;
    }
    for (const QString &problem : summary->problems)
        std::fprintf(stderr, "glintmere archive: %s\n", qPrintable(problem));
    std::printf("Archived %d captures into %d segments: %s before, %s after\n", summary->archived, summary->segments,
        qPrintable(mebibytes(summary->bytesBefore)), qPrintable(mebibytes(summary->bytesAfter)));
    if (summary->keptAsJpeg > 0)
        std::printf("%d captures stay JPEG files\n", summary->keptAsJpeg);
    if (summary->waitingForText > 0)
        std::printf(
            "%d captures wait for their text to be read and stay JPEG files until then\n", summary->waitingForText);
    std::fflush(stdout);
    return 0;
}

} // namespace glintmere
