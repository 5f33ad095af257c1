#include "StdoutCapture.h"
#include "StoreFixture.h"

#include "store/CaptureIds.h"
#include "store/HiddenCaptures.h"
#include "store/Persistence.h"
#include "store/RetentionSettings.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace glintmere;

namespace {

using Parts = QList<std::pair<qint64, qint64>>;

// Noon of a fixed day, local time: "yesterday" and "today" below are whole days.
const qint64 now = StoreFixture::localSecond(2024, 5, 2, 12, 0, 0);
const qint64 yesterday = StoreFixture::localSecond(2024, 5, 1, 12, 0, 0);

// A store with captures yesterday and today, each a file in the captures folder.
class Record
{
public:
    Record()
        : store(fixture.path())
    {
        QDir().mkpath(captures());
        for (const qint64 second : seconds)
            save(second);
    }

    QString captures() const { return fixture.dir() + QStringLiteral("/captures"); }
    QString fileOf(qint64 second) const { return captures() + QStringLiteral("/%1_1.jpg").arg(second); }

    void save(qint64 second)
    {
        QFile(fileOf(second)).open(QIODevice::WriteOnly);
        StdoutCapture quiet;
        store.saveScreenshot(QUrl::fromLocalFile(fileOf(second)), MediaTime::make(second, 1), {"common line"});
    }

    // The seconds of the captures each read finds, newest first: all must agree.
    QList<qint64> visible(const QString &search = {})
    {
        QList<qint64> listed;
        for (const SliceRow &row : store.container().slicesPage(search, std::nullopt, 100).value())
            listed << row.timestamp;
        QList<qint64> keyed;
        const auto keys = store.container().sliceKeys(search, yesterday - 86400, now + 86400).value();
        for (auto key = keys.crbegin(); key != keys.crend(); ++key)
            keyed << key->timestamp;
        if (keyed != listed)
            qWarning() << "sliceKeys" << keyed << "against slicesPage" << listed;
        int counted = 0;
        for (const DayRow &day : store.container().daysPage(search, std::nullopt, 10).value())
            counted += day.count;
        if (counted != listed.size())
            qWarning() << "daysPage counts" << counted << "against" << listed.size();
        return keyed == listed && counted == listed.size() ? listed : QList<qint64> {-1};
    }

    QList<qint64> exported(qint64 second)
    {
        QList<qint64> found;
        for (const SlicePtr &slice : store.fetchSlices(QDateTime::fromSecsSinceEpoch(second)))
            found.prepend(slice->timestamp->toSecsSinceEpoch());
        return found;
    }

    StoreFixture fixture;
    PersistenceController store;
    const QList<qint64> seconds {
        yesterday - 3600, yesterday, yesterday + 3600, now - 7200, now - 1800, now - 200, now - 100, now - 10};
};

QList<qint64> without(QList<qint64> seconds, const QList<qint64> &gone)
{
    seconds.removeIf([&](qint64 second) { return gone.contains(second); });
    std::sort(seconds.begin(), seconds.end(), std::greater<>());
    return seconds;
}

} // namespace

class TestHeldDeletion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<QList<qint64>>(); }

    void hiddenRangesLeaveTheirNeighbours_data()
    {
        QTest::addColumn<QList<HiddenCaptures::Range>>("hidden");
        QTest::addColumn<Parts>("parts");
        QTest::newRow("none") << QList<HiddenCaptures::Range>() << Parts {{0, 100}};
        QTest::newRow("the middle") << QList<HiddenCaptures::Range> {{40, 59}} << Parts {{60, 100}, {0, 40}};
        QTest::newRow("the top") << QList<HiddenCaptures::Range> {{90, 500}} << Parts {{0, 90}};
        QTest::newRow("the bottom") << QList<HiddenCaptures::Range> {{-5, 9}} << Parts {{10, 100}};
        QTest::newRow("all of it") << QList<HiddenCaptures::Range> {{0, 99}} << Parts {};
        QTest::newRow("the last id") << QList<HiddenCaptures::Range> {{99, 99}} << Parts {{0, 99}};
        QTest::newRow("two, overlapping")
            << QList<HiddenCaptures::Range> {{20, 30}, {25, 50}, {70, 70}} << Parts {{71, 100}, {51, 70}, {0, 20}};
        QTest::newRow("outside") << QList<HiddenCaptures::Range> {{200, 300}} << Parts {{0, 100}};
    }
    void hiddenRangesLeaveTheirNeighbours()
    {
        QFETCH(QList<HiddenCaptures::Range>, hidden);
        QFETCH(Parts, parts);
        HiddenCaptures captures;
        captures.setRanges(hidden);
        QCOMPARE(captures.visibleParts(0, 100), parts);
    }

    // While a deletion waits for its undo its captures are in no read (list, days,
    // timeline, search of either index, one row, the export's day) but their rows and
    // files stay; taken back they are all there again, carried out they are gone.
    void aHeldDeletionHidesItsCapturesUntilUndoneOrCarriedOut_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QList<qint64>>("gone");
        QTest::newRow("one capture") << int(DeletionScope::Kind::Capture) << QList<qint64> {now - 1800};
        QTest::newRow("yesterday") << int(DeletionScope::Kind::Seconds)
                                   << QList<qint64> {yesterday - 3600, yesterday, yesterday + 3600};
        QTest::newRow("the last 5 minutes")
            << int(DeletionScope::Kind::Recent) << QList<qint64> {now - 200, now - 100, now - 10};
    }
    void aHeldDeletionHidesItsCapturesUntilUndoneOrCarriedOut()
    {
        QFETCH(int, kind);
        QFETCH(QList<qint64>, gone);
        Record record;
        const DeletionScope scope = kind == int(DeletionScope::Kind::Capture)
            ? DeletionScope::capture(captureids::firstIdOfSecond(now - 1800))
            : kind == int(DeletionScope::Kind::Seconds)
            ? *DeletionScope::day(QDateTime::fromSecsSinceEpoch(yesterday).date())
            : DeletionScope::recent(300);
        const QDateTime at = QDateTime::fromSecsSinceEpoch(now);
        const QList<qint64> all = without(record.seconds, {});
        QCOMPARE(record.visible(), all);
        QCOMPARE(record.store.countToDelete(scope, at).value(), gone.size());

        QSignalSpy removed(&record.store, &PersistenceController::capturesRemoved);
        QSignalSpy restored(&record.store, &PersistenceController::capturesRestored);
        StdoutCapture output;
        auto held = record.store.holdDeletion(scope, at);
        QVERIFY(held);
        QCOMPARE(held->ids.size(), gone.size());
        QCOMPARE(removed.size(), 1);
        for (const QString &search : {QString(), QStringLiteral("common"), QStringLiteral("li")})
            QCOMPARE(record.visible(search), without(record.seconds, gone));
        QVERIFY(!record.store.container().slice(held->ids.first()).value());
        for (const qint64 second : gone)
            QVERIFY(!record.exported(gone.first()).contains(second));
        for (const qint64 second : record.seconds)
            QVERIFY(QFile::exists(record.fileOf(second)));
        QCOMPARE(
            record.store.container()
                .captureIds(captureids::firstIdOfSecond(yesterday - 86400), captureids::firstIdOfSecond(now + 86400))
                .value()
                .size(),
            record.seconds.size());
        QVERIFY(!output.lines().contains(QStringLiteral("Deleted %1 captures").arg(gone.size())));

        record.store.restoreDeletion(held->handle);
        QCOMPARE(restored.size(), 1);
        QCOMPARE(restored.first().first().value<QList<qint64>>(), held->ids);
        QCOMPARE(record.visible(), all);
        QCOMPARE(record.visible(QStringLiteral("li")), all);

        held = record.store.holdDeletion(scope, at);
        QVERIFY(held);
        const auto deleted = record.store.carryOutDeletion(held->handle);
        QVERIFY(deleted);
        QCOMPARE(deleted.value(), gone.size());
        QVERIFY(output.lines().contains(QStringLiteral("Deleted %1 captures").arg(gone.size())));
        QCOMPARE(record.visible(), without(record.seconds, gone));
        for (const qint64 second : record.seconds)
            QCOMPARE(QFile::exists(record.fileOf(second)), !gone.contains(second));
        // Nothing is held any more: a second carrying out is refused, not repeated.
        QVERIFY(!record.store.carryOutDeletion(held->handle));
    }

    // A capture taken in the span before the deletion but saved during the undo time
    // is hidden with it (and comes back with an undo); one taken after it is shown and
    // kept. Once carried out, a capture of the span that arrives still later is dropped.
    void capturesArrivingDuringTheUndoTime_data()
    {
        QTest::addColumn<bool>("undone");
        QTest::newRow("carried out") << false;
        QTest::newRow("undone") << true;
    }
    void capturesArrivingDuringTheUndoTime()
    {
        QFETCH(bool, undone);
        Record record;
        const auto held = record.store.holdDeletion(DeletionScope::recent(300), QDateTime::fromSecsSinceEpoch(now));
        QVERIFY(held);
        QSignalSpy saved(&record.store, &PersistenceController::sliceSaved);
        record.save(now - 3);
        QCOMPARE(saved.size(), 0);
        record.save(now + 5);
        QCOMPARE(saved.size(), 1);
        QCOMPARE(record.visible().first(), now + 5);
        QVERIFY(!record.visible().contains(now - 3));

        if (undone) {
            QSignalSpy restored(&record.store, &PersistenceController::capturesRestored);
            record.store.restoreDeletion(held->handle);
            QCOMPARE(restored.first().first().value<QList<qint64>>().size(), 4);
            QVERIFY(record.visible().contains(now - 3));
            QVERIFY(record.visible().contains(now - 200));
            return;
        }
        StdoutCapture quiet;
        QCOMPARE(record.store.carryOutDeletion(held->handle).value(), 4);
        QVERIFY(!QFile::exists(record.fileOf(now - 3)));
        QCOMPARE(record.visible().first(), now + 5);
        QCOMPARE(record.visible()[1], now - 1800);
        record.save(now - 2);
        QVERIFY(!QFile::exists(record.fileOf(now - 2)));
        QCOMPARE(record.visible().first(), now + 5);
    }

    // The retention policy deletes nothing while a deletion waits for its undo: what
    // the user may take back must still be there. It goes on once nothing is held.
    void retentionWaitsForAHeldDeletion()
    {
        Record record;
        const auto held = record.store.holdDeletion(
            DeletionScope::capture(captureids::firstIdOfSecond(yesterday)), QDateTime::fromSecsSinceEpoch(now));
        QVERIFY(held);
        // Keeps the last hour: yesterday's captures and the one of two hours ago go.
        record.store.container().upkeep().setClockForTesting([] { return now - 3600 + 86400; });
        record.store.setRetention(RetentionPolicy {1, 0});
        record.store.container().waitForUpkeep();
        const auto everything = [&] {
            return record.store.container()
                .captureIds(captureids::firstIdOfSecond(yesterday - 86400), captureids::firstIdOfSecond(now + 86400))
                .value()
                .size();
        };
        QCOMPARE(everything(), record.seconds.size());

        record.store.restoreDeletion(held->handle);
        QTRY_COMPARE(everything(), 4);
    }
};

QTEST_GUILESS_MAIN(TestHeldDeletion)
#include "tst_helddeletion.moc"
