// Archives the captures of a store, or encodes again the segments deletions left frames
// in, and kills itself at a chosen point of the run, as a power cut or a SIGKILL would
// stop it there:
//   archive_and_die STORE BEFORE_SECOND POINT
//   archive_and_die STORE rewrite POINT
// POINT: partial (the first segment written and synced under its partial name),
// renamed (under its own name, its frames checked), rows (inside the transaction that
// moves the locations), removal (the first file the captures left removed: a JPEG, or
// the segment encoded again).
// Exits 0 when the run ended without reaching the point.
#include "store/CaptureArchive.h"
#include "store/Database.h"

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4) {
        std::fputs("usage: archive_and_die STORE BEFORE_SECOND POINT\n", stderr);
        return 2;
    }
    auto opened = glintmere::Database::open(args[1]);
    if (!opened) {
        std::fprintf(stderr, "archive_and_die: %s\n", qPrintable(opened.error()));
        return 1;
    }
    using glintmere::ArchiveStep;
    const QHash<QString, ArchiveStep> points {{QStringLiteral("partial"), ArchiveStep::PartialWritten},
        {QStringLiteral("renamed"), ArchiveStep::Renamed}, {QStringLiteral("rows"), ArchiveStep::RowsMoving},
        {QStringLiteral("removal"), ArchiveStep::JpegsRemoving}};
    if (!points.contains(args[3])) {
        std::fprintf(stderr, "archive_and_die: no point '%s'\n", qPrintable(args[3]));
        return 2;
    }
    glintmere::ArchiveOptions options;
    options.beforeSecond = args[2].toLongLong();
    options.atStep = [point = points.value(args[3])](ArchiveStep step) {
        if (step == point) {
            ::raise(SIGKILL);
            ::_exit(99);
        }
    };
    glintmere::Database &db = *opened.value();
    const auto archived = args[2] == QLatin1String("rewrite")
        ? glintmere::rewriteSegments(db.nativeHandle(), db.locations(), options)
        : glintmere::archiveCaptures(db.nativeHandle(), db.locations(), options);
    if (!archived) {
        std::fprintf(stderr, "archive_and_die: %s\n", qPrintable(archived.error()));
        return 1;
    }
    return 0;
}
