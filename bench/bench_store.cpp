// Store benchmark: generates a store of captures (or reuses one), then times the
// searches, pages and saves the window makes, beside the sqlite3 tool's LIKE scan and
// GROUP BY on the same file in the same run.
//
// Usage: bench_store [CAPTURES] [--tags N] [--store PATH] [--saves N] [--saves-only]
//                    [--days N] [--retention [--batch N]] [--save-every MS]
//   CAPTURES defaults to 20000; the full size is 1000000 (a few GB, generated once
//   under /tmp and reused). --days spreads the captures over N days (default: one every
//   5 s, 10 hours a day). --retention times saves while the retention policy deletes
//   the older half of a copy of the store, beside saves without it and beside the
//   sqlite3 tool deleting the same captures in one transaction (the figure:
//   bench_store 100000 --days 60 --retention --save-every 50). --save-every starts a
//   save every MS milliseconds instead of one right after the other: the program saves
//   every 5 s, and a removal gives way to a save, so saves back to back hold it off.
#include "CaptureCorpus.h"
#include "SqliteTool.h"

#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/Persistence.h"
#include "views/DayListModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <atomic>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace glintmere;

namespace {

struct Options
{
    qint64 captures = 20000;
    int tags = 40;
    int saves = 200;
    bool savesOnly = false; // skips the searches, pages and days
    bool retention = false;
    int removalBatch = 0; // captures per removal transaction; 0: the store's own
    int saveEveryMs = 0; // 0: saves back to back
    int days = 0;
    QString store;
};

// Captures are stamped evenly from 08:00 to 18:00 local time each day: every 5 seconds
// unless --days spreads them wider.
const QDate firstDay(2025, 1, 6);
qint64 capturesPerDay = 10 * 3600 / 5;
// Generated captures cycle through this many apps (an eighth of them each).
constexpr qint64 appCount = 8;

qint64 captureSecond(qint64 index)
{
    const qint64 interval = 10 * 3600 / capturesPerDay;
    const QDate day = firstDay.addDays(index / capturesPerDay);
    return QDateTime(day, QTime(8, 0)).toSecsSinceEpoch() + (index % capturesPerDay) * interval;
}

void print(const QString &text)
{
    std::printf("%s\n", qPrintable(text));
    std::fflush(stdout);
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

qint64 generatedCount(Database &db, qint64 captures)
{
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(db.nativeHandle(), "SELECT count(*) FROM slice WHERE id < ?1", -1, &raw, nullptr);
    SqliteStatement statement(raw);
    sqlite3_bind_int64(statement.get(), 1, captureids::firstIdOfSecond(captureSecond(captures - 1) + 1));
    return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : -1;
}

// Generation takes an hour or more at full size, so an interrupted run goes on from the
// captures already written: the corpus is deterministic, and is replayed up to there.
void generate(Database &db, const Options &options, qint64 existing)
{
    print(QStringLiteral("Generating %1 captures with %2 lines each into %3 ...")
              .arg(options.captures)
              .arg(options.tags)
              .arg(options.store));
    CaptureCorpus corpus(options.tags);
    for (qint64 i = 0; i < existing; ++i)
        corpus.nextCapture();
    if (existing > 0)
        print(QStringLiteral("  going on after the %1 captures already there").arg(existing));
    // The indexes outgrow SQLite's default 2 MB page cache long before the end.
    sqlite3_exec(db.nativeHandle(), "PRAGMA cache_size = -1048576", nullptr, nullptr, nullptr);
    QElapsedTimer timer;
    timer.start();
    constexpr int batch = 2000;
    for (qint64 first = existing; first < options.captures; first += batch) {
        QList<CaptureRecord> records;
        for (qint64 i = first; i < qMin(first + batch, options.captures); ++i) {
            const qint64 second = captureSecond(i);
            records << CaptureRecord {
                QUrl::fromLocalFile(QStringLiteral("/home/user/.local/share/Glintmere/captures/%1_1.jpg").arg(second)),
                second, corpus.nextCapture()};
            // Eight apps in turn, in runs of a few captures as a user switches.
            const qint64 app = (i / 5) % appCount;
            records.last().window = {QStringLiteral("app%1").arg(app), QStringLiteral("App%1").arg(app),
                QStringLiteral("Document %1 — App%2").arg(i % 97).arg(app)};
        }
        const auto written = db.writeCaptures(records);
        if (!written) {
            print(QStringLiteral("generation failed: ") + written.error());
            std::exit(1);
        }
        if ((first / batch) % 50 == 0)
            print(QStringLiteral("  %1 captures, %2 s").arg(first + records.size()).arg(timer.elapsed() / 1000));
    }
    db.waitForUpkeep();
    print(QStringLiteral("Generated in %1 s").arg(timer.elapsed() / 1000));
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

struct Timing
{
    double firstMs = 0;
    double medianMs = 0;
    double medianCpuMs = 0;
};

// First run and medians of `work`: wall time and this thread's CPU time. The machine
// may be shared: CPU time shows the work itself, wall time what a user would wait.
template <typename Work> Timing timed(Work work, int runs = 5)
{
    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        work();
        wall.push_back(msSince(timer));
        cpu.push_back(threadCpuMs() - cpuStart);
    }
    Timing timing;
    timing.firstMs = wall.front();
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    timing.medianMs = wall[wall.size() / 2];
    timing.medianCpuMs = cpu[cpu.size() / 2];
    return timing;
}

void row(const QString &what, const Timing &ours, const SqliteToolCost &reference, const QString &note)
{
    std::printf("  %-28s %9.2f %9.2f %9.2f %11.1f %11.1f %9.0fx  %s\n", qPrintable(what), ours.firstMs, ours.medianMs,
        ours.medianCpuMs, reference.wallMs, reference.cpuMs, reference.cpuMs / qMax(ours.medianCpuMs, 0.001),
        qPrintable(note));
    std::fflush(stdout);
}

void header(const QString &title)
{
    print(QString());
    print(title);
    std::printf("  %-28s %9s %9s %9s %11s %11s %10s\n", "", "first ms", "median ms", "cpu ms", "sqlite3 ms",
        "sqlite3 cpu", "cpu ratio");
}

long peakRssMb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// The window's searches, pages and day groupings, beside the sqlite3 tool on the same file.
void compareQueries(Database &db, const Options &options)
{
    struct Search
    {
        const char *label;
        QString text;
    };
    const QList<Search> searches = {
        {"common word \"window\"", QStringLiteral("window")},
        {"rare word", QString::fromLatin1(CaptureCorpus::rareWord)},
        {"accented \"Café\"", QStringLiteral("Café")},
        {"absent \"xylquorbat\"", QStringLiteral("xylquorbat")},
        {"1 char present \"e\"", QStringLiteral("e")},
        {"1 char absent \"ж\"", QStringLiteral("ж")},
        {"2 chars present \"ou\"", QStringLiteral("ou")},
        {"2 chars absent \"ωψ\"", QStringLiteral("ωψ")},
    };

    header(QStringLiteral("Search, first page of 50 newest matches (target 10 ms for 3+ characters, 250 ms for 1-2)"));
    for (const Search &search : searches) {
        int found = 0;
        const Timing ours = timed([&] { found = int(db.slicesPage(search.text, std::nullopt, 50).value().size()); });
        const SqliteToolCost reference = runSqliteTool(options.store,
            QStringLiteral("SELECT s.id FROM slice s WHERE %1 ORDER BY s.id DESC LIMIT 50;")
                .arg(likeCondition(search.text)));
        row(QString::fromUtf8(search.label), ours, reference, QStringLiteral("%1 found").arg(found));
    }

    // The same first pages narrowed to one app of eight (the picker, or app:NAME).
    header(QStringLiteral("Search with an app filter (App3, an eighth of the captures), first page of 50 (same "
                          "targets)"));
    for (const Search &search :
        QList<Search> {{"app alone", QString()}, searches[0], searches[1], searches[3], searches[4], searches[6]}) {
        SearchQuery query(search.text);
        query.app = QStringLiteral("App3");
        int found = 0;
        const Timing ours = timed([&] { found = int(db.slicesPage(query, std::nullopt, 50).value().size()); });
        const QString condition = search.text.isEmpty() ? QStringLiteral("1") : likeCondition(search.text);
        const SqliteToolCost reference = runSqliteTool(options.store,
            QStringLiteral("SELECT s.id FROM slice s JOIN capture_window w ON w.slice_id = s.id JOIN app a ON a.id = "
                           "w.app_id WHERE a.class = 'App3' AND %1 ORDER BY s.id DESC LIMIT 50;")
                .arg(condition));
        row(QString::fromUtf8(search.label), ours, reference, QStringLiteral("%1 found").arg(found));
    }

    header(QStringLiteral("Live list pages of 50 (keyset; sqlite3 with OFFSET)"));
    {
        const Timing ours = timed([&] { db.slicesPage({}, std::nullopt, 50).value(); });
        const SqliteToolCost reference = runSqliteTool(
            options.store, QStringLiteral("SELECT id FROM slice ORDER BY timestamp DESC, id DESC LIMIT 50;"));
        row(QStringLiteral("first page"), ours, reference, {});
        const qint64 deepIndex = options.captures / 2;
        const SliceKey deep {captureSecond(deepIndex), captureids::firstIdOfSecond(captureSecond(deepIndex))};
        const Timing deepOurs = timed([&] { db.slicesPage({}, deep, 50).value(); });
        const SqliteToolCost deepReference = runSqliteTool(options.store,
            QStringLiteral("SELECT id FROM slice ORDER BY timestamp DESC, id DESC LIMIT 50 OFFSET %1;")
                .arg(options.captures - deepIndex));
        row(QStringLiteral("page %1 deep").arg(options.captures - deepIndex), deepOurs, deepReference, {});
    }

    // The gallery reads two pages of days before its first frame (Qt's views ask for the
    // second at once).
    const int firstScreenDays = 2 * DayListModel::pageSize;
    header(QStringLiteral("Days mode, first screen of %1 days (target 150 ms; sqlite3 GROUP BY local day)")
               .arg(firstScreenDays));
    for (const Search &search : QList<Search> {
             {"no search", QString()}, searches[0], searches[1], searches[2], searches[3], searches[4], searches[6]}) {
        int days = 0;
        const Timing ours
            = timed([&] { days = int(db.daysPage(search.text, std::nullopt, firstScreenDays).value().size()); }, 3);
        const SqliteToolCost reference = runSqliteTool(options.store, daysReferenceQuery(search.text, firstScreenDays));
        row(QString::fromUtf8(search.label), ours, reference, QStringLiteral("%1 days").arg(days));
    }
}

struct SaveFigures
{
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

SaveFigures timeSaves(
    PersistenceController &controller, Database &db, const Options &options, const QString &title = {})
{
    // Saves on this (the main) thread, as the window's store does, with the console
    // lines going to /dev/null.
    print(QString());
    print(title.isEmpty() ? QStringLiteral("saveScreenshot on the main thread, %1 saves of %2 lines (target p99 16 ms)")
                                .arg(options.saves)
                                .arg(options.tags)
                          : title);
    SaveFigures figures;
    {
        CaptureCorpus corpus(options.tags, 7);
        qint64 second = qMax<qint64>(captureSecond(options.captures - 1),
                            db.slicesPage({}, std::nullopt, 1).value().value(0).timestamp)
            + 5;
        std::vector<double> times;
        std::vector<double> cpuTimes;
        const int savedStdout = ::dup(STDOUT_FILENO);
        const int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        QElapsedTimer pace;
        pace.start();
        for (int i = 0; i < options.saves; ++i, second += 5) {
            const QStringList lines = corpus.nextCapture();
            if (options.saveEveryMs > 0) {
                const qint64 due = qint64(i) * options.saveEveryMs;
                if (pace.elapsed() < due)
                    QThread::msleep(unsigned(due - pace.elapsed()));
            }
            QElapsedTimer timer;
            const double cpuStart = threadCpuMs();
            timer.start();
            controller.saveScreenshot(
                QUrl::fromLocalFile(QStringLiteral("/tmp/%1_1.jpg").arg(second)), MediaTime::make(second, 1), lines);
            times.push_back(msSince(timer));
            cpuTimes.push_back(threadCpuMs() - cpuStart);
        }
        std::fflush(stdout);
        ::dup2(savedStdout, STDOUT_FILENO);
        ::close(devNull);
        ::close(savedStdout);
        for (auto *series : {&times, &cpuTimes}) {
            std::sort(series->begin(), series->end());
            const auto at
                = [&](double q) { return (*series)[std::min(series->size() - 1, size_t(q * double(series->size())))]; };
            std::printf("  %s: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n",
                series == &times ? "wall" : "cpu ", at(0.5), at(0.9), at(0.99), series->back());
            if (series == &times)
                figures = {at(0.5), at(0.99), series->back()};
        }
    }
    return figures;
}

// The retention policy at work on a copy of the store: the older half of the days goes
// in the upkeep thread's small batches while saves go on.
int compareRetention(const Options &options)
{
    const QString copy = options.store + QStringLiteral(".retention");
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(copy + suffix);
    if (!QFile::copy(options.store, copy)) {
        print(QStringLiteral("cannot copy the store to %1").arg(copy));
        return 1;
    }
    const int days = int((options.captures + capturesPerDay - 1) / capturesPerDay);
    const int keepDays = qMax(1, days / 2);
    const qint64 newest = captureSecond(options.captures - 1);
    const qint64 keepFrom = newest - qint64(keepDays) * 86400;
    qint64 toRemove = 0;
    for (qint64 i = 0; i < options.captures && captureSecond(i) < keepFrom; ++i)
        ++toRemove;

    // The reference: the sqlite3 tool deleting the same captures in one transaction,
    // on a copy of its own; a save waiting for it would wait this long.
    const QString referenceCopy = copy + QStringLiteral(".sqlite3");
    QFile::remove(referenceCopy);
    QFile::copy(options.store, referenceCopy);
    const qint64 highId = captureids::firstIdOfSecond(keepFrom) - 1;
    const SqliteToolCost reference = runSqliteTool(referenceCopy,
        QStringLiteral("BEGIN; DELETE FROM line_run WHERE last_id <= %1; "
                       "DELETE FROM line WHERE id NOT IN (SELECT line_id FROM line_run); "
                       "DELETE FROM screenshot WHERE slice_id <= %1; DELETE FROM slice WHERE id <= %1; COMMIT;")
            .arg(highId),
        true);
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(referenceCopy + suffix);

    PersistenceController controller(copy);
    Database &db = controller.container();
    const SaveFigures without = timeSaves(controller, db, options,
        QStringLiteral("Saves without removal, %1 saves of %2 lines").arg(options.saves).arg(options.tags));

    std::atomic<qint64> removed = 0;
    db.upkeep().setRemovalObserver([&](const QList<qint64> &ids) { removed += ids.size(); });
    db.upkeep().setClockForTesting([newest] { return newest; });
    if (options.removalBatch > 0)
        db.upkeep().setRemovalBatchForTesting(options.removalBatch);
    QElapsedTimer removal;
    removal.start();
    db.upkeep().setRetention(RetentionPolicy {keepDays, 0});
    // The upkeep thread checkpoints and merges first: the saves are timed once removal runs.
    while (removed.load() == 0 && removal.elapsed() < 120000)
        QThread::msleep(5);
    const SaveFigures during = timeSaves(controller, db, options,
        QStringLiteral("Saves while the retention policy removes %1 captures older than %2 days")
            .arg(toRemove)
            .arg(keepDays));
    const qint64 removedDuringSaves = removed.load();
    db.waitForUpkeep();
    const double removalMs = msSince(removal);
    db.upkeep().setRemovalObserver(nullptr);

    print(QString());
    print(QStringLiteral(
        "Retention: %1 of %2 captures removed in %3 s in the background (%4 of them while the saves ran)")
              .arg(removed.load())
              .arg(toRemove)
              .arg(removalMs / 1000, 0, 'f', 1)
              .arg(removedDuringSaves));
    std::printf("  save p99 %.2f ms during removal, %.2f ms without (ratio %.2f); max %.2f ms vs %.2f ms\n", during.p99,
        without.p99, during.p99 / qMax(without.p99, 0.001), during.max, without.max);
    std::printf("  sqlite3 deleting them in one transaction: %.0f ms wall, %.0f ms cpu: a save behind it would wait "
                "%.0fx the p99 above\n",
        reference.wallMs, reference.cpuMs, reference.wallMs / qMax(during.p99, 0.001));
    std::fflush(stdout);
    const auto oldest = db.slicesInSeconds(captureSecond(0), keepFrom - 1);
    print(QStringLiteral("  captures older than the limit left: %1").arg(oldest ? oldest->size() : -1));
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(copy + suffix);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Options options;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--tags"))
            options.tags = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--store"))
            options.store = args.value(++i);
        else if (args[i] == QLatin1String("--saves"))
            options.saves = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--saves-only"))
            options.savesOnly = true;
        else if (args[i] == QLatin1String("--retention"))
            options.retention = true;
        else if (args[i] == QLatin1String("--batch"))
            options.removalBatch = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--save-every"))
            options.saveEveryMs = args.value(++i).toInt();
        else if (args[i] == QLatin1String("--days"))
            options.days = args.value(++i).toInt();
        else
            options.captures = args[i].toLongLong();
    }
    if (options.days > 0)
        capturesPerDay = qMax<qint64>(1, (options.captures + options.days - 1) / options.days);
    if (options.store.isEmpty()) {
        options.store = options.days > 0
            ? QStringLiteral("/tmp/glintmere-bench-%1x%2-%3d.sqlite")
                  .arg(options.captures)
                  .arg(options.tags)
                  .arg(options.days)
            : QStringLiteral("/tmp/glintmere-bench-%1x%2.sqlite").arg(options.captures).arg(options.tags);
    }

    {
        PersistenceController controller(options.store);
        Database &db = controller.container();
        const qint64 existing = generatedCount(db, options.captures);
        if (existing != options.captures) {
            if (existing < 0) {
                print(QStringLiteral("%1 is not a store of this benchmark: remove it").arg(options.store));
                return 1;
            }
            generate(db, options, existing);
        } else {
            print(QStringLiteral("Reusing %1 (%2 captures, %3 lines each)")
                      .arg(options.store)
                      .arg(options.captures)
                      .arg(options.tags));
        }
        print(QStringLiteral("Store file: %1 MB").arg(QFileInfo(options.store).size() / (1024 * 1024)));
        if (const QString note = sqliteToolVersionNote(); !note.isEmpty())
            print(note);

        if (!options.retention) {
            if (!options.savesOnly)
                compareQueries(db, options);
            timeSaves(controller, db, options);
        }
    } // closed: the last connection checkpoints the log, so a copy holds every capture
    if (options.retention && compareRetention(options) != 0)
        return 1;
    print(QStringLiteral("Peak memory of this process: %1 MB").arg(peakRssMb()));
    return 0;
}
