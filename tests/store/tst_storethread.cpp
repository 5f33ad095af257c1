// The store's work on a thread of its own, as the window runs it: saves from the ticks'
// threads and the main thread, deletions carried out while the main thread goes on, the
// views' reads through a connection of their own, and a stop that finishes what was
// queued.
#include "StdoutCapture.h"
#include "StoreFixture.h"

#include "store/CaptureIds.h"
#include "store/Persistence.h"

#include <QDir>
#include <QFile>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

#include <atomic>
#include <memory>

using namespace glintmere;

namespace {

const qint64 now = StoreFixture::localSecond(2024, 5, 2, 12, 0, 0);
const qint64 yesterday = StoreFixture::localSecond(2024, 5, 1, 12, 0, 0);
const QDate yesterdayDate = QDateTime::fromSecsSinceEpoch(yesterday).date();

// Where a signal of the store was received, and with what.
struct Heard
{
    QList<QList<qint64>> ids;
    bool offMainThread = false;
};

class Record
{
public:
    Record()
        : store(fixture.path())
    {
        QDir().mkpath(captures());
        for (const qint64 second : seconds)
            save(second);
        QVERIFY(store.startStoreThread());
    }

    QString captures() const { return fixture.dir() + QStringLiteral("/captures"); }
    QString fileOf(qint64 second) const { return captures() + QStringLiteral("/%1_1.jpg").arg(second); }

    Expected<SliceRow> save(qint64 second)
    {
        StdoutCapture quiet;
        return saveAloud(second);
    }
    // Standard output is one for all threads: only the main thread redirects it.
    Expected<SliceRow> saveAloud(qint64 second)
    {
        QFile(fileOf(second)).open(QIODevice::WriteOnly);
        return store.saveScreenshot(QUrl::fromLocalFile(fileOf(second)), MediaTime::make(second, 1), {"a line"});
    }

    // A save from a thread of its own, as a capture tick makes it.
    std::unique_ptr<QThread> saveFromAnotherThread(qint64 second, std::atomic<bool> &saved)
    {
        std::unique_ptr<QThread> thread(QThread::create([this, second, &saved] { saved = bool(saveAloud(second)); }));
        thread->start();
        return thread;
    }

    // What the views read: the seconds of the captures, newest first.
    QList<qint64> visible() const
    {
        QList<qint64> seconds;
        for (const SliceRow &row : store.reader().slicesPage({}, std::nullopt, 100).value())
            seconds << row.timestamp;
        return seconds;
    }

    // Collects a signal's ids as an object of the main thread receives them.
    void listen(void (PersistenceController::*signal)(const QList<qint64> &), Heard &heard)
    {
        QObject::connect(&store, signal, &receiver, [&heard](const QList<qint64> &ids) {
            heard.ids << ids;
            heard.offMainThread |= QThread::currentThread() != qApp->thread();
        });
    }

    StoreFixture fixture;
    PersistenceController store;
    QObject receiver;
    const QList<qint64> seconds {yesterday - 3600, yesterday, yesterday + 3600, now - 600, now - 10};
};

QList<qint64> todayOnly()
{
    return {now - 10, now - 600};
}
QList<qint64> everything()
{
    return {now - 10, now - 600, yesterday + 3600, yesterday, yesterday - 3600};
}

} // namespace

class TestStoreThread : public QObject
{
    Q_OBJECT

private slots:
    // Saves from another thread and from the main thread are written by the store's
    // thread; the views hear of them, and of deletions, on the main thread. A deletion
    // carried out later keeps its captures hidden from the views until they are gone,
    // files and all; an undo shows them again.
    void savesAndDeletionsReachTheViewsOnTheMainThread()
    {
        Record record;
        QVERIFY(record.store.hasStoreThread());
        QVERIFY(record.store.thread() != QThread::currentThread());
        Heard saved;
        QObject::connect(&record.store, &PersistenceController::sliceSaved, &record.receiver, [&](const SliceRow &row) {
            saved.ids << QList<qint64> {row.timestamp};
            saved.offMainThread |= QThread::currentThread() != qApp->thread();
        });
        Heard removed;
        Heard restored;
        record.listen(&PersistenceController::capturesRemoved, removed);
        record.listen(&PersistenceController::capturesRestored, restored);

        std::atomic<bool> fromTick = false;
        const auto tick = record.saveFromAnotherThread(now - 5, fromTick);
        QVERIFY(record.save(now - 4));
        QTRY_VERIFY(tick->isFinished());
        QVERIFY(fromTick);
        QTRY_COMPARE(saved.ids.size(), 2);
        QVERIFY(!saved.offMainThread);
        QCOMPARE(record.visible().mid(0, 2), (QList<qint64> {now - 4, now - 5}));

        const auto scope = *DeletionScope::day(yesterdayDate);
        QCOMPARE(record.store.countToDelete(scope).value(), 3);
        auto held = record.store.holdDeletion(scope);
        QVERIFY(held);
        QTRY_COMPARE(removed.ids.size(), 1);
        QCOMPARE(removed.ids.first(), held->ids);
        QCOMPARE(record.visible().mid(2), todayOnly());
        record.store.restoreDeletion(held->handle);
        QTRY_COMPARE(restored.ids.size(), 1);
        QCOMPARE(restored.ids.first(), held->ids);
        QCOMPARE(record.visible().mid(2), everything());

        held = record.store.holdDeletion(scope);
        QVERIFY(held);
        StdoutCapture output;
        record.store.carryOutDeletionLater(held->handle);
        // Hidden from the views all along, gone once the store says so.
        QCOMPARE(record.visible().mid(2), todayOnly());
        QTRY_COMPARE(removed.ids.size(), 3);
        QCOMPARE(removed.ids.last(), held->ids);
        QVERIFY(!removed.offMainThread && !restored.offMainThread);
        QCOMPARE(record.visible().mid(2), todayOnly());
        QVERIFY(output.lines().contains(QStringLiteral("Deleted 3 captures")));
        for (const qint64 second : record.seconds)
            QCOMPARE(QFile::exists(record.fileOf(second)), second >= now - 3600);
    }

    // A deletion that cannot be carried out (another process holds the write lock
    // longer than the store waits) deletes nothing, says why, and the views get the
    // captures back.
    void aDeletionThatFailsLaterSaysWhyAndShowsItsCapturesAgain()
    {
        Record record;
        Heard restored;
        record.listen(&PersistenceController::capturesRestored, restored);
        QSignalSpy failed(&record.store, &PersistenceController::deletionFailed);
        const auto held = record.store.holdDeletion(*DeletionScope::day(yesterdayDate));
        QVERIFY(held);

        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(record.fixture.path().toUtf8().constData(), &raw), SQLITE_OK);
        const SqliteConnection other(raw);
        QCOMPARE(sqlite3_exec(other.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        StdoutCapture output;
        record.store.carryOutDeletionLater(held->handle);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().value<quint64>(), held->handle);
        QVERIFY(!failed.first().last().toString().isEmpty());
        QTRY_COMPARE(restored.ids.size(), 1);
        QCOMPARE(restored.ids.first(), held->ids);
        QVERIFY(!restored.offMainThread);
        sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr);

        QCOMPARE(record.visible(), everything());
        for (const qint64 second : record.seconds)
            QVERIFY(QFile::exists(record.fileOf(second)));
    }

    // A deletion carried out later goes in batches, newest first, with saves written
    // between them: a save queued behind its first batch is written while captures of
    // it are still stored, and they stay hidden. A capture saved meanwhile into the part
    // already deleted goes too, the line all the captures share (one run across every
    // batch's ends) stays whole on the captures kept, and the views hear of the
    // deletion once, with every id.
    void aBigDeletionGoesInBatchesWithSavesBetweenThem()
    {
        Record record;
        const qint64 batch = PersistenceController::deletionBatch;
        for (qint64 i = 1; i <= 3 * batch + 10; ++i)
            QVERIFY(record.save(yesterday + 5 * i));
        Heard removed;
        record.listen(&PersistenceController::capturesRemoved, removed);
        const auto held = record.store.holdDeletion(*DeletionScope::day(yesterdayDate));
        QVERIFY(held);
        QCOMPARE(held->ids.size(), 3 * batch + 10 + 3);
        QTRY_COMPARE(removed.ids.size(), 1);

        // The store thread waits at a gate until the carrying out and two saves are
        // queued behind it.
        QSemaphore gate;
        QMetaObject::invokeMethod(
            &record.store, [&] { gate.acquire(); }, Qt::QueuedConnection);
        StdoutCapture output;
        record.store.carryOutDeletionLater(held->handle);
        const qint64 newestSaved = yesterday + 5 * (3 * batch + 10);
        bool stillDeleting = false;
        bool stillHidden = false;
        bool savedInto = false;
        bool savedAfter = false;
        QMetaObject::invokeMethod(
            &record.store,
            [&] {
                // Into the part the first batch took.
                savedInto = bool(record.saveAloud(newestSaved - 2));
                savedAfter = bool(record.saveAloud(now - 5));
                const auto left = record.store.container().captureIds(held->ids.first(), held->ids.last());
                stillDeleting = left && !left->isEmpty();
                stillHidden = stillDeleting && record.store.isHidden(left->last());
            },
            Qt::QueuedConnection);
        gate.release();
        QTRY_COMPARE(removed.ids.size(), 2);
        QVERIFY(savedInto && savedAfter);
        QVERIFY(stillDeleting);
        QVERIFY(stillHidden);
        QCOMPARE(removed.ids.last().size(), held->ids.size() + 1);
        QVERIFY(output.lines().contains(QStringLiteral("Deleted %1 captures").arg(held->ids.size() + 1)));

        QCOMPARE(record.visible(), (QList<qint64> {now - 5, now - 10, now - 600}));
        QVERIFY(!QFile::exists(record.fileOf(newestSaved - 2)));
        QVERIFY(!QFile::exists(record.fileOf(yesterday + 5 * batch)));
        const auto kept = record.store.reader().slicesInSeconds(now - 600, now);
        QVERIFY(kept);
        QCOMPARE(kept->size(), 3);
        for (const SlicePtr &slice : kept.value()) {
            QCOMPARE(slice->tags()->size(), 1);
            QCOMPARE(slice->tags()->first()->text.value_or(QString()), QStringLiteral("a line"));
        }
        const auto found = record.store.reader().slicesPage(SearchQuery::fromTypedText("a line"), std::nullopt, 100);
        QVERIFY(found);
        QCOMPARE(found->size(), 3);
    }

    // A batch that fails (another process holds the write lock longer than the store
    // waits) ends the deletion there: what went stays deleted and is announced, the
    // rest is shown again with its files, and the reason says how far it came.
    void aDeletionFailingPartWayKeepsTheRestWhole()
    {
        Record record;
        const qint64 batch = PersistenceController::deletionBatch;
        for (qint64 i = 1; i <= batch + 10; ++i)
            QVERIFY(record.save(yesterday + 5 * i));
        Heard removed;
        Heard restored;
        record.listen(&PersistenceController::capturesRemoved, removed);
        record.listen(&PersistenceController::capturesRestored, restored);
        QSignalSpy failed(&record.store, &PersistenceController::deletionFailed);
        const auto held = record.store.holdDeletion(*DeletionScope::day(yesterdayDate));
        QVERIFY(held);

        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(record.fixture.path().toUtf8().constData(), &raw), SQLITE_OK);
        const SqliteConnection other(raw);
        QSemaphore gate;
        QMetaObject::invokeMethod(
            &record.store, [&] { gate.acquire(); }, Qt::QueuedConnection);
        StdoutCapture output;
        record.store.carryOutDeletionLater(held->handle);
        // Behind the first batch, before the second.
        QMetaObject::invokeMethod(
            &record.store, [&] { sqlite3_exec(other.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr); },
            Qt::QueuedConnection);
        gate.release();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 30000);
        sqlite3_exec(other.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        QVERIFY(failed.first().last().toString().startsWith(QStringLiteral("%1 of the captures").arg(batch)));
        QTRY_COMPARE(restored.ids.size(), 1);
        QCOMPARE(removed.ids.size(), 2);
        QCOMPARE(removed.ids.last(), held->ids.mid(held->ids.size() - batch));
        QCOMPARE(restored.ids.first(), held->ids.mid(0, held->ids.size() - batch));

        QCOMPARE(record.visible().size(), qsizetype(held->ids.size() - batch + 2));
        for (const qint64 id : restored.ids.first())
            QVERIFY(QFile::exists(record.fileOf(captureids::secondOfId(id))));
        for (const qint64 id : removed.ids.last())
            QVERIFY(!QFile::exists(record.fileOf(captureids::secondOfId(id))));
        const auto found = record.store.reader().slicesPage(SearchQuery::fromTypedText("a line"), std::nullopt, 100);
        QVERIFY(found);
        QCOMPARE(found->size(), record.visible().size());
    }

    // Stopping the thread (quitting) finishes what was asked of it before: a deletion
    // left for it and a tick's save are written, and the store works on the calling
    // thread again, as the commands use it.
    void stoppingFinishesTheQueuedWork()
    {
        Record record;
        const auto held = record.store.holdDeletion(*DeletionScope::day(yesterdayDate));
        QVERIFY(held);
        StdoutCapture output;
        record.store.carryOutDeletionLater(held->handle);
        std::atomic<bool> fromTick = false;
        const auto tick = record.saveFromAnotherThread(now - 5, fromTick);
        record.store.stopStoreThread();
        QVERIFY(!record.store.hasStoreThread());
        QCOMPARE(record.store.thread(), QThread::currentThread());
        // A save that came after the stop is served by this thread's events.
        QTRY_VERIFY(tick->isFinished());
        QVERIFY(fromTick);
        QCOMPARE(record.visible(), (QList<qint64> {now - 5, now - 10, now - 600}));
        QVERIFY(output.lines().contains(QStringLiteral("Deleted 3 captures")));
        QVERIFY(record.save(now - 3));
        QCOMPARE(record.store.container().slicesPage({}, std::nullopt, 1).value().first().timestamp, now - 3);
    }
};

QTEST_GUILESS_MAIN(TestStoreThread)
#include "tst_storethread.moc"
