#include "StdoutCapture.h"

#include "store/CaptureIds.h"
#include "store/Persistence.h"
#include "views/CaptureViewer.h"
#include "views/DayListModel.h"
#include "views/PendingDeletion.h"
#include "views/SliceListModel.h"
#include "views/StoreCaptures.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <numeric>
#include <thread>

using namespace glintmere;

namespace {

// One every 20 s up to 10 s ago: more pages than the list reads at first, 15 of them
// in the last 5 minutes (180 in the last hour) for the next 10 s.
constexpr int recentCaptures = 330;
// Two days ago, past the list's loaded rows.
constexpr int olderCaptures = 5;

// A store with today's captures up to now and a few of yesterday, the list and the
// gallery over it as the window has them.
QDate olderDay()
{
    return QDate::currentDate().addDays(-2);
}

class Window
{
public:
    Window()
        : store(dir.filePath(QStringLiteral("Glintmere.sqlite")))
    {
        StdoutCapture quiet;
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        const qint64 olderNoon = QDateTime(olderDay(), QTime(12, 0)).toSecsSinceEpoch();
        for (int i = 0; i < olderCaptures; ++i)
            save(olderNoon + i * 60);
        for (int i = recentCaptures - 1; i >= 0; --i)
            save(now - 10 - i * 20);
        captures = std::make_unique<StoreCaptures>(store);
        captures->deletion()->setUndoTimeForTesting(std::chrono::hours(1));
        list.setStore(captures.get());
        list.fetchMore({});
        days.setStore(captures.get());
    }

    void save(qint64 second)
    {
        store.saveScreenshot(QUrl::fromLocalFile(dir.filePath(QStringLiteral("%1_1.jpg").arg(second))),
            MediaTime::make(second, 1), {QStringLiteral("line %1").arg(second)});
    }

    QList<qint64> listed() const
    {
        QList<qint64> ids;
        for (int row = 0; row < list.rowCount(); ++row)
            ids << list.sliceIdAt(row);
        return ids;
    }
    QList<int> dayCounts() const
    {
        QList<int> counts;
        for (int row = 0; row < days.rowCount(); ++row)
            counts << days.index(row).data(DayListModel::CaptureCountRole).toInt();
        return counts;
    }
    int counted() const
    {
        const QList<int> counts = dayCounts();
        return std::accumulate(counts.cbegin(), counts.cend(), 0);
    }
    qsizetype stored()
    {
        return store.container().captureIds(0, captureids::firstIdOfSecond(captureids::secondLimit) - 1).value().size();
    }
    PendingDeletion &deletion() { return *captures->deletion(); }

    QTemporaryDir dir;
    PersistenceController store;
    std::unique_ptr<StoreCaptures> captures;
    SliceListModel list;
    DayListModel days;
};

} // namespace

class TestPendingDeletion : public QObject
{
    Q_OBJECT

private slots:
    // Each delete of the window says what it removed; while it can be undone its
    // captures are out of the list and the gallery's counts, and an undo puts every
    // one back where it was. Left alone, it is carried out when its time is up.
    void aDeletionSaysWhatWentAndCanBeUndone_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("message");
        QTest::newRow("the last 5 minutes") << "recent" << 15 << "Deleted 15 captures of the last 5 minutes";
        QTest::newRow("one capture on the second page") << "capture" << 1 << "Deleted the capture of ";
        QTest::newRow("a day past the loaded rows") << "day" << olderCaptures << "Deleted 5 captures of ";
    }
    void aDeletionSaysWhatWentAndCanBeUndone()
    {
        QFETCH(QString, what);
        QFETCH(int, count);
        QFETCH(QString, message);
        Window window;
        const QList<qint64> before = window.listed();
        const QList<int> countsBefore = window.dayCounts();
        QCOMPARE(before.size(), 2 * SliceListModel::pageSize);
        QVERIFY(before.size() < recentCaptures);
        const QDateTime dayStart(olderDay(), QTime(0, 0));
        const qint64 chosen = before.at(70);

        StdoutCapture quiet;
        const auto remove = [&] {
            if (what == QLatin1String("recent"))
                return window.captures->deleteRecent(300);
            if (what == QLatin1String("capture"))
                return window.captures->deleteCapture(chosen);
            return window.captures->deleteDay(dayStart);
        };
        QVERIFY(remove());
        QVERIFY(window.deletion().isShown());
        QVERIFY(window.deletion().canUndo());
        QVERIFY2(window.deletion().message().startsWith(message), qPrintable(window.deletion().message()));
        QCOMPARE(window.stored(), recentCaptures + olderCaptures);
        const int listedGone = what == QLatin1String("day") ? 0 : count;
        QCOMPARE(window.listed().size(), before.size() - listedGone);
        if (what == QLatin1String("capture"))
            QVERIFY(!window.listed().contains(chosen));
        QCOMPARE(window.counted(), recentCaptures + olderCaptures - count);

        window.deletion().undo();
        QVERIFY(!window.deletion().isShown());
        QCOMPARE(window.listed(), before);
        QCOMPARE(window.dayCounts(), countsBefore);
        QCOMPARE(window.stored(), recentCaptures + olderCaptures);

        // Again, and its time passes.
        window.deletion().setUndoTimeForTesting(std::chrono::milliseconds(50));
        QVERIFY(remove());
        QTRY_VERIFY(!window.deletion().isShown());
        QCOMPARE(window.stored(), recentCaptures + olderCaptures - count);
        QCOMPARE(window.listed().size(), before.size() - listedGone);
        window.deletion().undo(); // too late: nothing to take back
        QCOMPARE(window.stored(), recentCaptures + olderCaptures - count);
    }

    // Spans longer than 5 minutes ask first; the question's count is what the
    // deletion will take.
    void longerSpansAskFirst()
    {
        QVERIFY(!PendingDeletion::asksFirst(5 * 60));
        QVERIFY(PendingDeletion::asksFirst(60 * 60));
        QVERIFY(PendingDeletion::asksFirst(24 * 60 * 60));
        QCOMPARE(PendingDeletion::spanName(3600), QStringLiteral("the last hour"));
        QCOMPARE(PendingDeletion::spanName(86400), QStringLiteral("the last day"));
        QCOMPARE(PendingDeletion::spanName(300), QStringLiteral("the last 5 minutes"));
        Window window;
        QSignalSpy recentAsked(&window.deletion(), &PendingDeletion::recentQuestion);
        QSignalSpy dayAsked(&window.deletion(), &PendingDeletion::dayQuestion);
        window.deletion().deleteRecentAsking(3600);
        QCOMPARE(recentAsked.size(), 1);
        QCOMPARE(recentAsked.at(0).at(1).toInt(), 180);
        QVERIFY(!window.deletion().isShown());
        // Every capture of the day, not the count the gallery showed.
        window.deletion().askDeleteDay(QDateTime(olderDay(), QTime(0, 0)), 2);
        QCOMPARE(dayAsked.size(), 1);
        QCOMPARE(dayAsked.at(0).at(1).toInt(), olderCaptures);
        QCOMPARE(window.stored(), recentCaptures + olderCaptures);
    }

    // With the store's work on its own thread, held up (as by a batch of a deletion
    // being carried out and the saves queued before), deleting twice in a row and
    // asking a day's count return at once; the answers come when the store gets to
    // them: the first deletion carried out, the second offered for undo. A deletion
    // asked for just before the window closes is carried out.
    void deletionsNeverWaitForTheStoreThread()
    {
        Window window;
        QVERIFY(window.store.startStoreThread());
        const QList<qint64> before = window.listed();
        QSemaphore gate;
        QSemaphore answered;
        std::atomic<bool> openedByWatchdog = false;
        QMetaObject::invokeMethod(
            &window.store, [&] { gate.acquire(); }, Qt::QueuedConnection);
        // A call that waits for the store would wait for ever: opened after a while,
        // so that such a fault fails the test instead of hanging it.
        std::thread watchdog([&] {
            if (!answered.tryAcquire(1, 20000)) {
                openedByWatchdog = true;
                gate.release();
            }
        });
        QSignalSpy dayAsked(&window.deletion(), &PendingDeletion::dayQuestion);
        StdoutCapture quiet;
        QVERIFY(window.captures->deleteCapture(before.at(3)));
        QVERIFY(window.captures->deleteCapture(before.at(5)));
        window.deletion().askDeleteDay(QDateTime(olderDay(), QTime(0, 0)), 2);
        QVERIFY(!openedByWatchdog);
        QVERIFY(!window.deletion().canUndo());
        QCOMPARE(dayAsked.size(), 0);
        answered.release();
        gate.release();
        watchdog.join();

        QTRY_VERIFY(window.deletion().canUndo());
        QVERIFY2(window.deletion().message().startsWith(QStringLiteral("Deleted the capture of")),
            qPrintable(window.deletion().message()));
        QTRY_COMPARE(dayAsked.size(), 1);
        QCOMPARE(dayAsked.at(0).at(1).toInt(), olderCaptures);
        QVERIFY(!window.listed().contains(before.at(3)));
        QVERIFY(!window.listed().contains(before.at(5)));
        window.deletion().undo();
        QTRY_VERIFY(window.listed().contains(before.at(5)));

        QVERIFY(window.captures->deleteCapture(before.at(7)));
        window.captures.reset();
        window.store.stopStoreThread();
        QCOMPARE(window.stored(), recentCaptures + olderCaptures - 2);
        const QList<qint64> left = window.store.container().captureIds(before.at(7), before.at(3)).value();
        QVERIFY(!left.contains(before.at(3)));
        QVERIFY(left.contains(before.at(5)));
        QVERIFY(!left.contains(before.at(7)));
    }

    // A second delete while one waits carries out the first, whole, and offers its
    // own undo; closing the window (the store going) carries out the one waiting.
    void aSecondDeletionOrClosingCarriesOutTheOneWaiting()
    {
        Window window;
        const QList<qint64> before = window.listed();
        StdoutCapture quiet;
        QVERIFY(window.captures->deleteCapture(before.at(3)));
        QVERIFY(window.captures->deleteCapture(before.at(5)));
        QCOMPARE(window.stored(), recentCaptures + olderCaptures - 1);
        window.deletion().undo();
        QVERIFY(window.listed().contains(before.at(5)));
        QVERIFY(!window.listed().contains(before.at(3)));

        QVERIFY(window.captures->deleteCapture(before.at(7)));
        window.captures.reset();
        QCOMPARE(window.stored(), recentCaptures + olderCaptures - 2);
    }

    // Nothing in the span: the bar says so and offers nothing to undo.
    void nothingToDeleteIsSaid()
    {
        QTemporaryDir dir;
        PersistenceController store(dir.filePath(QStringLiteral("Glintmere.sqlite")));
        StoreCaptures captures(store);
        StdoutCapture quiet;
        QVERIFY(captures.deleteRecent(3600));
        QVERIFY(captures.deletion()->isShown());
        QVERIFY(!captures.deletion()->canUndo());
        QCOMPARE(captures.deletion()->message(), QStringLiteral("No captures to delete in the last hour"));
        // A longer span with nothing in it asks nothing either.
        QSignalSpy asked(captures.deletion(), &PendingDeletion::recentQuestion);
        captures.deletion()->deleteRecentAsking(86400);
        QCOMPARE(asked.size(), 0);
        QCOMPARE(captures.deletion()->message(), QStringLiteral("No captures to delete in the last day"));
    }

    // "Delete capture" in the viewer moves on to the neighbour; an undo puts the
    // capture back into the viewer's day.
    void theViewerTakesBackAnUndoneCapture()
    {
        Window window;
        CaptureViewer viewer;
        viewer.setStore(window.captures.get());
        const qint64 shown = window.listed().at(10);
        viewer.open(shown);
        const int dayCount = viewer.captureCount();
        StdoutCapture quiet;
        viewer.deleteCurrent();
        QVERIFY(viewer.hasCapture());
        QVERIFY(viewer.sliceId() != shown);
        QCOMPARE(viewer.captureCount(), dayCount - 1);
        const qint64 neighbour = viewer.sliceId();
        window.deletion().undo();
        QCOMPARE(viewer.captureCount(), dayCount);
        QCOMPARE(viewer.sliceId(), neighbour);
        viewer.step(-1);
        QCOMPARE(viewer.sliceId(), shown);
    }
};

QTEST_MAIN(TestPendingDeletion)
#include "tst_pendingdeletion.moc"
