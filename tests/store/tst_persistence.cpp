#include "DamagedStore.h"
#include "StdoutCapture.h"
#include "StoreFixture.h"

#include "store/Persistence.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sqlite3.h>

using namespace glintmere;

namespace {

MediaTime secondsTime(qint64 second)
{
    return MediaTime::make(second, 1);
}

QUrl captureUrl(qint64 second)
{
    return QUrl::fromLocalFile(QStringLiteral("/captures/%1_1.jpg").arg(second));
}

QList<qint64> fetchedSeconds(PersistenceController &store, const QDateTime &date)
{
    QList<qint64> result;
    for (const auto &slice : store.fetchSlices(date))
        result << slice->timestamp->toSecsSinceEpoch();
    return result;
}

} // namespace

class TestPersistence : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { qRegisterMetaType<SliceRow>(); }

    void saveprintsItsFiveLinesAndStores_data()
    {
        QTest::addColumn<QStringList>("tags");
        QTest::addColumn<QString>("tagsShown");
        QTest::newRow("no text") << QStringList() << "tags = (0 lines)";
        QTest::newRow("secret words") << QStringList({"hunter2", "hunter2"}) << "tags = (2 lines)";
    }
    void saveprintsItsFiveLinesAndStores()
    {
        QFETCH(QStringList, tags);
        StoreFixture fixture;
        PersistenceController store(fixture.path());
        QSignalSpy saved(&store, &PersistenceController::sliceSaved);
        StdoutCapture output;
        store.saveScreenshot(captureUrl(1647250205), secondsTime(1647250205), tags);

        const QStringList lines = output.lines();
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], "Saving screenshot");
        QCOMPARE(lines[1], "Timestamp: {value = 1647250205, timescale = 1, flags = valid, epoch = 0}");
        QCOMPARE(lines[2], "Converted date: 2022-03-14 09:30:05 +0000");
        QVERIFY2(lines[3].startsWith("Slice to save is: <Slice: "), qPrintable(lines[3]));
        QVERIFY(lines[3].contains("2022-03-14 09:30:05 +0000"));
        // Standard output is a file here, as a journal would be: no recognised text in it.
        QFETCH(QString, tagsShown);
        QVERIFY2(lines[3].contains(tagsShown), qPrintable(lines[3]));
        QCOMPARE(lines[4], "Finished saving screenshot");

        QCOMPARE(saved.size(), 1);
        const auto slices = store.fetchSlices(QDateTime::fromSecsSinceEpoch(1647250205));
        QCOMPARE(slices.size(), 1);
        QCOMPARE(slices[0]->timestamp->toSecsSinceEpoch(), 1647250205);
        QCOMPARE(*slices[0]->screenshot()->uri, captureUrl(1647250205));
        QStringList stored;
        for (const auto &tag : *slices[0]->tags())
            stored << *tag->text;
        QCOMPARE(stored, tags);
    }

    void saveFromAWorkerRunsOnTheMainThread()
    {
        StoreFixture fixture;
        PersistenceController store(fixture.path());
        Qt::HANDLE savedOn = nullptr;
        connect(&store, &PersistenceController::sliceSaved, this, [&] { savedOn = QThread::currentThreadId(); });
        bool returned = false;
        std::unique_ptr<QThread> worker(QThread::create([&] {
            store.saveScreenshot(captureUrl(2000), secondsTime(2000), {"from a tick"});
            // The save has ended by the time the call returns.
            returned = savedOn != nullptr;
        }));
        worker->start();
        QTRY_VERIFY(worker->isFinished());
        QVERIFY(returned);
        QCOMPARE(savedOn, QThread::currentThreadId());
        QCOMPARE(
            store.container().tagTexts(store.container().slicesPage({}, std::nullopt, 1).value().value(0).id).value(),
            QStringList({"from a tick"}));
    }

    void aFailedSaveIsWrittenByTheNextOne_data()
    {
        QTest::addColumn<QByteArray>("breakSql");
        QTest::addColumn<QByteArray>("repairSql");
        QTest::addColumn<QString>("error");
        // Real SQLite failures: a full disk (page limit) and a store that refuses writes.
        QTest::newRow("disk full") << QByteArray("PRAGMA max_page_count = 1")
                                   << QByteArray("PRAGMA max_page_count = 1000000") << "full";
        QTest::newRow("read-only") << QByteArray("PRAGMA query_only = 1") << QByteArray("PRAGMA query_only = 0")
                                   << "readonly";
    }
    void aFailedSaveIsWrittenByTheNextOne()
    {
        QFETCH(QByteArray, breakSql);
        QFETCH(QByteArray, repairSql);
        QFETCH(QString, error);
        StoreFixture fixture;
        PersistenceController store(fixture.path());
        QSignalSpy saved(&store, &PersistenceController::sliceSaved);
        store.saveScreenshot(captureUrl(100), secondsTime(100), {"first"});
        sqlite3 *db = store.container().nativeHandle();
        QCOMPARE(sqlite3_exec(db, breakSql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);

        {
            StdoutCapture output;
            // A long line needs pages the full store does not have.
            store.saveScreenshot(captureUrl(105), secondsTime(105), {"second", QString(20000, QLatin1Char('z'))});
            const QStringList lines = output.lines();
            QVERIFY2(lines.last().startsWith("Unexpected error: "), qPrintable(lines.join('\n')));
            QVERIFY2(lines.last().contains(error, Qt::CaseInsensitive), qPrintable(lines.last()));
        }
        QCOMPARE(saved.size(), 1);
        QCOMPARE(fetchedSeconds(store, QDateTime::fromSecsSinceEpoch(100)), QList<qint64>({100}));

        QCOMPARE(sqlite3_exec(db, repairSql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
        {
            StdoutCapture output;
            store.saveScreenshot(captureUrl(110), secondsTime(110), {"third"});
            QCOMPARE(output.lines().last(), "Finished saving screenshot");
        }
        QCOMPARE(saved.size(), 3);
        QCOMPARE(saved[1][0].value<SliceRow>().timestamp, 105);
        QCOMPARE(saved[2][0].value<SliceRow>().timestamp, 110);
        QCOMPARE(fetchedSeconds(store, QDateTime::fromSecsSinceEpoch(100)), QList<qint64>({100, 105, 110}));
    }

    void aStoreLockedByAnotherProgramDelaysTheSaveOnly()
    {
        StoreFixture fixture;
        PersistenceController store(fixture.path());
        sqlite3 *raw = nullptr;
        QCOMPARE(sqlite3_open(fixture.path().toUtf8().constData(), &raw), SQLITE_OK);
        SqliteConnection other(raw);
        QCOMPARE(sqlite3_exec(other.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        {
            StdoutCapture output;
            store.saveScreenshot(captureUrl(300), secondsTime(300), {"while locked"});
            QVERIFY2(output.lines().last().startsWith("Unexpected error: "), qPrintable(output.text()));
        }
        QCOMPARE(sqlite3_exec(other.get(), "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        StdoutCapture output;
        store.saveScreenshot(captureUrl(305), secondsTime(305), {"after"});
        QCOMPARE(output.lines().last(), "Finished saving screenshot");
        QCOMPARE(fetchedSeconds(store, QDateTime::fromSecsSinceEpoch(300)), QList<qint64>({300, 305}));
    }

    void anUnstorableTimeIsReportedAndNotKept()
    {
        StoreFixture fixture;
        PersistenceController store(fixture.path());
        {
            StdoutCapture output;
            store.saveScreenshot(captureUrl(1), MediaTime(), {"no clock"});
            QVERIFY(output.lines().last().startsWith("Unexpected error: "));
        }
        StdoutCapture output;
        store.saveScreenshot(captureUrl(50), secondsTime(50), {"next"});
        QCOMPARE(output.lines().last(), "Finished saving screenshot");
        QCOMPARE(store.container().slicesPage({}, std::nullopt, 10).value().size(), 1);
    }

    void fetchSlicesCoversTheLocalDay_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::newRow("ordinary day") << QDate(2026, 6, 15);
        QTest::newRow("23-hour day") << QDate(2026, 3, 29);
        QTest::newRow("25-hour day") << QDate(2026, 10, 25);
    }
    void fetchSlicesCoversTheLocalDay()
    {
        QFETCH(QDate, day);
        StoreFixture fixture;
        PersistenceController store(fixture.path());
        const qint64 start = day.startOfDay().toSecsSinceEpoch();
        const qint64 next = day.addDays(1).startOfDay().toSecsSinceEpoch();
        const QList<qint64> inside = {start, start + 3 * 3600, next - 1};
        for (qint64 second : {next, inside[2], start - 1, inside[0], inside[1]})
            store.saveScreenshot(captureUrl(second), secondsTime(second), {});

        StdoutCapture output;
        for (const QTime &time : {QTime(0, 0), QTime(12, 34, 56), QTime(23, 59, 59)})
            QCOMPARE(fetchedSeconds(store, QDateTime(day, time)), inside);
        QVERIFY(fetchedSeconds(store, QDateTime(day.addDays(5), QTime(12, 0))).isEmpty());
        QVERIFY(output.text().isEmpty());
    }

    // "Delete the last 5 minutes": what was stored in that span goes with its file
    // and is announced; a capture taken in it that reaches the store afterwards (it
    // was still being recognised) is dropped with its file; later ones are kept.
    void deletingRecentCapturesAlsoDropsTheOnesOnTheirWay()
    {
        StoreFixture fixture;
        const QString captures = fixture.dir() + QStringLiteral("/captures");
        QDir().mkpath(captures);
        const auto fileOf = [&](qint64 second) { return captures + QStringLiteral("/%1_1.jpg").arg(second); };
        const qint64 now = 1'700'000'000;
        PersistenceController store(fixture.path());
        qRegisterMetaType<QList<qint64>>();
        QSignalSpy removed(&store, &PersistenceController::capturesRemoved);
        for (const qint64 second : {now - 600, now - 200, now - 10}) {
            QFile(fileOf(second)).open(QIODevice::WriteOnly);
            StdoutCapture quiet;
            store.saveScreenshot(QUrl::fromLocalFile(fileOf(second)), secondsTime(second), {"line"});
        }
        StdoutCapture output;
        const auto deleted = store.deleteRecent(300, QDateTime::fromSecsSinceEpoch(now, Qt::UTC));
        QVERIFY(deleted);
        QCOMPARE(deleted.value(), 2);
        QVERIFY(output.lines().contains(QStringLiteral("Deleted 2 captures")));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.first().first().value<QList<qint64>>().size(), 2);
        QVERIFY(!QFile::exists(fileOf(now - 200)));
        QVERIFY(!QFile::exists(fileOf(now - 10)));
        QVERIFY(QFile::exists(fileOf(now - 600)));

        // Taken 3 s before the deletion, saved after it.
        QFile(fileOf(now - 3)).open(QIODevice::WriteOnly);
        store.saveScreenshot(QUrl::fromLocalFile(fileOf(now - 3)), secondsTime(now - 3), {"late"});
        QVERIFY(!QFile::exists(fileOf(now - 3)));
        // Taken after it.
        QFile(fileOf(now + 5)).open(QIODevice::WriteOnly);
        store.saveScreenshot(QUrl::fromLocalFile(fileOf(now + 5)), secondsTime(now + 5), {"after"});
        const auto rows = store.container().slicesPage({}, std::nullopt, 10).value();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].timestamp, now + 5);
        QCOMPARE(rows[1].timestamp, now - 600);
    }

    // A record moved whole (home folder moved, restored from backup): every image
    // is found again, whether its location was stored before names were stored
    // alone (an absolute location) or after (the name); a location outside the
    // captures folder is kept as it was.
    // Damage that reaches only the text index is told, whoever meets it first: the
    // upkeep's check of the index once the store is open, or a search on a store
    // without upkeep (read-only). A healthy store tells nothing.
    void damageOfTheTextIndexIsTold_data()
    {
        QTest::addColumn<QString>("table"); // empty: none damaged
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("healthy") << QString() << false;
        QTest::newRow("healthy, read-only") << QString() << true;
        QTest::newRow("index data, found by the upkeep") << "line_index_data" << false;
        QTest::newRow("index terms, found by the upkeep") << "line_index_idx" << false;
        QTest::newRow("index data, found by a search") << "line_index_data" << true;
    }
    void damageOfTheTextIndexIsTold()
    {
        QFETCH(QString, table);
        QFETCH(bool, readOnly);
        StoreFixture fixture;
        {
            auto db = fixture.open();
            QList<CaptureRecord> captures;
            for (int i = 0; i < 40; ++i)
                captures << StoreFixture::capture(1700000000 + 5 * i, {QStringLiteral("Quarterly report %1").arg(i)});
            QVERIFY(db->writeCaptures(captures));
        }
        if (!table.isEmpty()) {
            const QString problem = overwriteRootPage(fixture.path(), table);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        const QString search = QStringLiteral("quarterly");
        if (readOnly) {
            auto db = Database::open(fixture.path(), StoreAccess::ReadOnly);
            QVERIFY2(db, qPrintable(db.error()));
            const auto found = db.value()->slicesPage(search, std::nullopt, 10);
            QCOMPARE(found.ok(), table.isEmpty());
            QCOMPARE(db.value()->damage().reason().isEmpty(), table.isEmpty());
            return;
        }
        PersistenceController store(fixture.path());
        QSignalSpy found(&store, &PersistenceController::damageFound);
        store.container().waitForUpkeep();
        // A search that meets it too tells nothing new.
        QCOMPARE(store.container().slicesPage(search, std::nullopt, 10).ok(), table.isEmpty());
        // Told from the upkeep's thread, queued before its work ended.
        QCoreApplication::processEvents();
        QCOMPARE(found.size(), table.isEmpty() ? 0 : 1);
        QVERIFY2(store.damage().isEmpty() == table.isEmpty(), qPrintable(store.damage()));
        if (!table.isEmpty())
            QVERIFY2(store.damage().startsWith(QStringLiteral("text index check: ")), qPrintable(store.damage()));
    }

    void aMovedRecordFindsItsImages()
    {
        QTemporaryDir root;
        const QString oldHome = root.filePath(QStringLiteral("old"));
        const QString newHome = root.filePath(QStringLiteral("new"));
        QDir().mkpath(oldHome + QStringLiteral("/captures"));
        const QString outside = root.filePath(QStringLiteral("elsewhere.jpg"));
        QFile(outside).open(QIODevice::WriteOnly);
        const qint64 second = 1'700'000'000;
        const QString named = oldHome + QStringLiteral("/captures/%1_1.jpg").arg(second);
        const QString legacy = oldHome + QStringLiteral("/captures/%1_1.jpg").arg(second + 5);
        QFile(named).open(QIODevice::WriteOnly);
        QFile(legacy).open(QIODevice::WriteOnly);
        {
            PersistenceController store(oldHome + QStringLiteral("/Glintmere.sqlite"));
            StdoutCapture quiet;
            store.saveScreenshot(QUrl::fromLocalFile(named), secondsTime(second), {});
            store.saveScreenshot(QUrl::fromLocalFile(outside), secondsTime(second + 10), {});
            // As earlier versions stored every location: absolute.
            const QByteArray sql = "INSERT INTO slice (id, timestamp) VALUES ("
                + QByteArray::number((second + 5) * 1024) + ", " + QByteArray::number(second + 5)
                + "); INSERT INTO screenshot (slice_id, uri) VALUES (" + QByteArray::number((second + 5) * 1024) + ", '"
                + QUrl::fromLocalFile(legacy).toEncoded() + "');";
            QCOMPARE(
                sqlite3_exec(store.container().nativeHandle(), sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK);
            QCOMPARE(store.container().slicesPage({}, std::nullopt, 10).value().size(), 3);
        }
        QVERIFY(QDir().rename(oldHome, newHome));

        PersistenceController store(newHome + QStringLiteral("/Glintmere.sqlite"));
        const auto rows = store.container().slicesPage({}, std::nullopt, 10).value();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].uri, QUrl::fromLocalFile(outside));
        QCOMPARE(rows[1].uri, QUrl::fromLocalFile(newHome + QStringLiteral("/captures/%1_1.jpg").arg(second + 5)));
        QCOMPARE(rows[2].uri, QUrl::fromLocalFile(newHome + QStringLiteral("/captures/%1_1.jpg").arg(second)));
        const auto slices = store.fetchSlices(QDateTime::fromSecsSinceEpoch(second));
        QCOMPARE(slices.size(), 3);
        for (const auto &slice : slices)
            QVERIFY2(QFile::exists(slice->screenshot()->uri->toLocalFile()),
                qPrintable(slice->screenshot()->uri->toString()));
    }
};

QTEST_GUILESS_MAIN(TestPersistence)
#include "tst_persistence.moc"
