// Deletes captures from a store and kills itself at a chosen point of the deletion,
// as a power cut or a SIGKILL would stop it there:
//   delete_and_die STORE FIRST_SECOND LAST_SECOND POINT
// POINT: before (nothing started), undo-time (held for its undo by the store the window
// uses, its captures hidden), statement (inside the transaction, in the middle of
// its statements), commit (as the transaction commits), committed (the rows are gone,
// no file is), first-file (one file removed), half-files (half of them removed). The
// last two run the deletion's two steps themselves, to stop between two files.
// Exits 0 when the deletion ran to its end (the point was never reached).
#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/Persistence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

[[noreturn]] void die()
{
    ::raise(SIGKILL);
    ::_exit(99);
}

int dieAtCommit(void *)
{
    die();
}
int dieAfterCommit(void *, sqlite3 *, const char *, int)
{
    die();
}
int dieInStatement(void *counter)
{
    // Far enough in to be past the first deletions, well before the commit.
    if (++*static_cast<int *>(counter) == 10)
        die();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fputs("usage: delete_and_die STORE FIRST_SECOND LAST_SECOND POINT\n", stderr);
        return 2;
    }
    auto opened = glintmere::Database::open(args[1]);
    if (!opened) {
        std::fprintf(stderr, "delete_and_die: %s\n", qPrintable(opened.error()));
        return 1;
    }
    glintmere::Database &db = *opened.value();
    const qint64 first = args[2].toLongLong();
    const qint64 last = args[3].toLongLong();
    const QString point = args[4];
    int steps = 0;
    if (point == QLatin1String("before"))
        die();
    else if (point == QLatin1String("undo-time")) {
        glintmere::PersistenceController store(args[1]);
        glintmere::DeletionScope scope {glintmere::DeletionScope::Kind::Seconds};
        scope.firstSecond = first;
        scope.lastSecond = last;
        const auto held = store.holdDeletion(scope);
        if (!held || held->ids.isEmpty()) {
            std::fprintf(stderr, "delete_and_die: nothing was held\n");
            return 1;
        }
        die();
    } else if (point == QLatin1String("statement"))
        sqlite3_progress_handler(db.nativeHandle(), 100, &dieInStatement, &steps);
    else if (point == QLatin1String("commit"))
        sqlite3_commit_hook(db.nativeHandle(), &dieAtCommit, nullptr);
    else if (point == QLatin1String("committed"))
        sqlite3_wal_hook(db.nativeHandle(), &dieAfterCommit, nullptr);
    else if (point == QLatin1String("first-file") || point == QLatin1String("half-files")) {
        // The deletion's own two steps, with the kill between two file removals.
        using namespace glintmere::captureids;
        const auto removed = glintmere::removeCaptureRows(
            db.nativeHandle(), db.locations(), firstIdOfSecond(first), firstIdOfSecond(last + 1) - 1, -1);
        if (!removed)
            return 1;
        const qsizetype count
            = point == QLatin1String("first-file") ? 1 : qMax<qsizetype>(1, removed->files.size() / 2);
        for (qsizetype i = 0; i < count; ++i)
            ::unlink(QFile::encodeName(removed->files[i]).constData());
        die();
    }
    const auto removed = db.removeCapturesInSeconds(first, last);
    if (!removed) {
        std::fprintf(stderr, "delete_and_die: %s\n", qPrintable(removed.error()));
        return 1;
    }
    return 0;
}
