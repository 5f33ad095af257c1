// Another process holds the store's write lock for longer than the store waits: a
// save fails with its "Unexpected error: " line within the wait, from the main
// thread as from a capture tick, and the next save after the lock is gone writes
// every waiting capture.
#include "StdoutCapture.h"
#include "StoreFixture.h"

#include "store/Persistence.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

using namespace glintmere;

namespace {

QUrl captureUrl(qint64 second)
{
    return QUrl::fromLocalFile(QStringLiteral("/captures/%1_1.jpg").arg(second));
}

} // namespace

class TestLockedStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<SliceRow>(); }

    void aLockedStoreFailsTheSaveAndTheNextOneWritesIt()
    {
        StoreFixture fixture;
        PersistenceController store(fixture.path());
        QSignalSpy saved(&store, &PersistenceController::sliceSaved);
        const qint64 first = 1'765'800'000;
        store.saveScreenshot(captureUrl(first), MediaTime::make(first, 1), {"before the lock"});
        QCOMPARE(saved.size(), 1);

        QProcess holder;
        holder.start(QStringLiteral(GLINTMERE_HOLD_STORE_LOCK), {fixture.path()});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine().trimmed(), QByteArray("locked"));

        QStringList lines;
        qint64 mainThreadMs = 0;
        {
            StdoutCapture output;
            QElapsedTimer timer;
            timer.start();
            store.saveScreenshot(captureUrl(first + 5), MediaTime::make(first + 5, 1), {"on the main thread"});
            mainThreadMs = timer.elapsed();
            // As a capture tick saves: from a worker, through the main thread.
            QFuture<void> tick = QtConcurrent::run(
                [&] { store.saveScreenshot(captureUrl(first + 10), MediaTime::make(first + 10, 1), {"from a tick"}); });
            QTRY_VERIFY_WITH_TIMEOUT(tick.isFinished(), 30000);
            lines = output.lines();
        }
        qInfo("a save against the locked store returned after %lld ms", mainThreadMs);
        const QStringList failures = lines.filter(QRegularExpression(QStringLiteral("^Unexpected error: ")));
        QCOMPARE(failures.size(), 2);
        QVERIFY2(failures.first().contains(QStringLiteral("locked")), qPrintable(failures.first()));
        QVERIFY(!lines.contains(QStringLiteral("Finished saving screenshot")));
        QCOMPARE(saved.size(), 1);

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        {
            StdoutCapture output;
            store.saveScreenshot(captureUrl(first + 15), MediaTime::make(first + 15, 1), {"after the lock"});
            QCOMPARE(output.lines().last(), QStringLiteral("Finished saving screenshot"));
        }
        QCOMPARE(saved.size(), 4);
        QList<qint64> stored;
        for (const SlicePtr &slice : store.fetchSlices(QDateTime::fromSecsSinceEpoch(first)))
            stored << slice->timestamp->toSecsSinceEpoch();
        QCOMPARE(stored, QList<qint64>({first, first + 5, first + 10, first + 15}));
    }
};

QTEST_GUILESS_MAIN(TestLockedStore)
#include "tst_lockedstore.moc"
