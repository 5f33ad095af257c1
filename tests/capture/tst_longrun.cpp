// The engine left running under Xvfb with a screen that changes all the time: its
// memory must not creep, its running captures must stay few, and every capture it
// takes must reach the store with its file.
//
// GLINTMERE_LONG_RUN_MINUTES (default 1) and GLINTMERE_LONG_RUN_INTERVAL_MS (default
// 1500, so that no two ticks share a second: a capture file is never replaced) size the run; the full run is an hour at
// the shipped 5 seconds. Memory growth is measured from the end of the first twelfth of the run (minute 5 of an hour)
// to its end; it is held to 10 MB in runs of ten minutes or more, and printed always.
#include "capture/Brisel.h"
#include "store/Database.h"

#include "CaptureEngineProcess.h"
#include "TestWindow.h"
#include "XvfbServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace glintmere;

namespace {

int fromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

bool isTickEnd(const QString &line)
{
    return line == QLatin1String("Finished saving screenshot") || line.startsWith(QLatin1String("Unexpected error: "))
        || line == QLatin1String("No url created for screenshot");
}

} // namespace

class TestLongRun : public QObject
{
    Q_OBJECT

private slots:
    void memoryTicksAndCapturesHoldOverTime()
    {
        const int minutes = fromEnvironment("GLINTMERE_LONG_RUN_MINUTES", 1);
        const int intervalMs = fromEnvironment("GLINTMERE_LONG_RUN_INTERVAL_MS", 1500);
        const qint64 runMs = qint64(minutes) * 60'000;

        XvfbServer server(QSize(800, 240));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        TestWindow window(server, QRect(0, 0, 800, 240),
            {QStringLiteral("Quarterly budget review"), QStringLiteral("Deploy the new release")}, 32, 1000);
        QVERIFY2(window.isShown(), qPrintable(window.error()));

        QTemporaryDir home;
        QProcessEnvironment environment = server.environment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));
        CaptureEngineProcess engine(environment, intervalMs);
        QVERIFY2(engine.isRunning(), qPrintable(engine.errorOutput()));

        QElapsedTimer clock;
        clock.start();
        qint64 baselineKb = -1, peakKb = 0, lastKb = 0;
        int running = 0, mostRunning = 0;
        qsizetype parsed = 0;
        qint64 reported = 0; // progress lines, one per 5 minutes of a long run
        const auto followTicks = [&] {
            const QStringList &lines = engine.lines();
            for (; parsed < lines.size(); ++parsed) {
                if (lines[parsed].startsWith(QLatin1String("Starting screenshot capture: ")))
                    mostRunning = qMax(mostRunning, ++running);
                else if (isTickEnd(lines[parsed]))
                    --running;
            }
        };
        while (clock.elapsed() < runMs && engine.isRunning()) {
            engine.waitUntil([] { return false; }, 2000);
            followTicks();
            lastKb = engine.residentKb();
            peakKb = qMax(peakKb, lastKb);
            if (baselineKb < 0 && clock.elapsed() >= runMs / 12)
                baselineKb = lastKb;
            if (clock.elapsed() / 300'000 > reported) {
                reported = clock.elapsed() / 300'000;
                qInfo("long run: %lld min: %lld ticks, at most %d running, resident memory %lld kB", reported * 5,
                    qint64(engine.count(QStringLiteral("Starting screenshot capture: "))), mostRunning, lastKb);
            }
        }
        QVERIFY2(engine.isRunning(), qPrintable(engine.errorOutput()));
        QVERIFY(engine.stop(120000));
        followTicks();

        const qsizetype ticks = engine.count(QStringLiteral("Starting screenshot capture: "));
        const qsizetype saved = engine.count(QStringLiteral("Finished saving screenshot"));
        const QString errors = engine.errorOutput();
        const qsizetype skipped = errors.count(QStringLiteral("capture skipped"));
        const qsizetype withoutText = errors.count(QStringLiteral("text recognition is behind"));
        qInfo("long run: %d min at %d ms: %lld ticks, %lld saved, %lld firings skipped, %lld saved without text, "
              "at most %d ticks running (bound %d)",
            minutes, intervalMs, qint64(ticks), qint64(saved), qint64(skipped), qint64(withoutText), mostRunning,
            Brisel::maxRunningTicks());
        qInfo("long run: resident memory %lld kB after the first twelfth, %lld kB at the end (growth %lld kB), peak "
              "%lld kB",
            baselineKb, lastKb, lastKb - baselineKb, peakKb);

        QVERIFY(ticks >= runMs / intervalMs / 2);
        QVERIFY(mostRunning <= Brisel::maxRunningTicks());
        QCOMPARE(running, 0);
        QCOMPARE(saved, ticks);

        // Every tick's capture is in the store, with its file.
        const QString dataDir = home.filePath(QStringLiteral("data/Glintmere"));
        auto store = Database::open(dataDir + QStringLiteral("/Glintmere.sqlite"));
        QVERIFY2(store, qPrintable(store.error()));
        QList<SliceRow> stored;
        std::optional<SliceKey> after;
        for (QList<SliceRow> page; (page = store.value()->slicesPage(QString(), after, 500).value()).size() > 0;
             after = page.last().key())
            stored += page;
        QCOMPARE(qsizetype(stored.size()), ticks);
        for (const SliceRow &row : std::as_const(stored))
            QVERIFY2(QFileInfo(row.uri.toLocalFile()).isFile(), qPrintable(row.uri.toString()));

        if (minutes >= 10)
            QVERIFY2(lastKb - baselineKb < 10 * 1024, "resident memory grew by 10 MB or more");
    }
};

QTEST_GUILESS_MAIN(TestLongRun)
#include "tst_longrun.moc"
