#include "StoreFixture.h"

#include "store/Database.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <sqlite3.h>

using namespace glintmere;

namespace {

void runSql(const QString &path, const char *sql)
{
    sqlite3 *raw = nullptr;
    sqlite3_open(path.toUtf8().constData(), &raw);
    SqliteConnection db(raw);
    QCOMPARE(sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
}

qint64 pragmaValue(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    SqliteStatement statement(raw);
    return sqlite3_step(statement.get()) == SQLITE_ROW ? sqlite3_column_int64(statement.get(), 0) : -1;
}

QList<qint64> seconds(const QList<SlicePtr> &slices)
{
    QList<qint64> result;
    for (const auto &slice : slices)
        result << slice->timestamp->toSecsSinceEpoch();
    return result;
}

} // namespace

class TestDatabase : public QObject
{
    Q_OBJECT

private slots:
    void newStoreHasTheSchemaAndSettings()
    {
        StoreFixture fixture;
        {
            auto db = fixture.open();
            QVERIFY(db);
            QCOMPARE(pragmaValue(db->nativeHandle(), "PRAGMA user_version"), 1);
            QCOMPARE(pragmaValue(db->nativeHandle(), "PRAGMA foreign_keys"), 1);
            QVERIFY(db->writeCaptures({StoreFixture::capture(100, {"x"})}));
        }
        auto reopened = fixture.open();
        QVERIFY(reopened);
        QCOMPARE(reopened->slicesPage({}, std::nullopt, 10).value().size(), 1);
    }

    void unusableFilesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");
        QTest::newRow("not a database") << "text" << "not a database";
        QTest::newRow("newer schema") << "newer" << "newer version";
        QTest::newRow("another program's tables") << "foreign" << "another program";
        QTest::newRow("corrupt schema page") << "corrupt" << "malformed";
    }
    void unusableFilesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        StoreFixture fixture;
        if (kind == QLatin1String("text")) {
            QFile file(fixture.path());
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray("these are my notes, not a database\n").repeated(200));
        } else if (kind == QLatin1String("newer")) {
            runSql(fixture.path(), "PRAGMA user_version = 99");
        } else if (kind == QLatin1String("foreign")) {
            runSql(fixture.path(), "CREATE TABLE accounts (name TEXT)");
        } else {
            QVERIFY(fixture.open());
            QFile file(fixture.path());
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(100); // past the file header, into the schema's own page
            file.write(QByteArray(3000, '\xa5'));
        }
        const QByteArray before = [&] {
            QFile file(fixture.path());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();

        const auto db = Database::open(fixture.path());
        QVERIFY(!db);
        QVERIFY2(db.error().contains(expected, Qt::CaseInsensitive), qPrintable(db.error()));
        QFile after(fixture.path());
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before); // refusing a file never changes it
    }

    void savedCapturesReadBackWithInverses()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        const auto outcome = db->writeCaptures({StoreFixture::capture(1647250205, {"a", "a", "Café"}),
                                                StoreFixture::capture(1647250210, {})});
        QVERIFY(outcome);
        QCOMPARE(outcome->rows.size(), 2);
        const auto slices = db->slicesInSeconds(1647250205, 1647250210);
        QVERIFY(slices);
        QCOMPARE(slices->size(), 2);

        const SlicePtr first = slices->at(0);
        QCOMPARE(first->objectId, outcome->rows[0]->id);
        QCOMPARE(*first->timestamp, QDateTime::fromSecsSinceEpoch(1647250205, Qt::UTC));
        QCOMPARE(*first->screenshot()->uri, QUrl::fromLocalFile("/captures/1647250205_1.jpg"));
        QCOMPARE(first->screenshot()->slice(), first);
        QCOMPARE(first->tags()->size(), 3);
        QStringList texts;
        for (const auto &tag : *first->tags()) {
            QCOMPARE(tag->slice(), first);
            texts << *tag->text;
        }
        QCOMPARE(texts, QStringList({"a", "a", "Café"}));
        QCOMPARE(db->tagTexts(first->objectId).value(), texts);

        // No recognised text: a present, empty tag set, and no search finds it.
        QVERIFY(slices->at(1)->tags().has_value());
        QVERIFY(slices->at(1)->tags()->isEmpty());
        QCOMPARE(db->slicesPage(QStringLiteral("a"), std::nullopt, 10).value().size(), 1);
    }

    // A read that fails is an error for the caller, never an empty page.
    void failedReadsReachTheCaller_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QString>("searchText"); // none: the capture's lines are read
        QTest::newRow("image table gone, all captures") << QByteArray("DROP TABLE screenshot") << QString("");
        QTest::newRow("image table gone, long text") << QByteArray("DROP TABLE screenshot") << QStringLiteral("menu");
        QTest::newRow("gram table gone, short text") << QByteArray("DROP TABLE short_gram") << QStringLiteral("m");
        QTest::newRow("text index gone") << QByteArray("DROP TABLE slice_text_index") << QStringLiteral("menu");
        QTest::newRow("tags gone") << QByteArray("DROP TABLE tag") << QString();
    }
    void failedReadsReachTheCaller()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QString, searchText);
        StoreFixture fixture;
        auto db = fixture.open();
        QVERIFY(db->writeCaptures({StoreFixture::capture(1647250205, {"menu"}), StoreFixture::capture(1647250210, {"menu"})}));
        const auto id = db->slicesPage({}, std::nullopt, 1).value().value(0).id;
        QCOMPARE(sqlite3_exec(db->nativeHandle(), damage.constData(), nullptr, nullptr, nullptr), SQLITE_OK);

        if (searchText.isNull()) {
            const auto tags = db->tagTexts(id);
            QVERIFY(!tags);
            QVERIFY2(tags.error().contains("no such table"), qPrintable(tags.error()));
            return;
        }
        const auto page = db->slicesPage(searchText, std::nullopt, 10);
        QVERIFY(!page);
        QVERIFY2(page.error().contains("no such table"), qPrintable(page.error()));
        const auto days = db->daysPage(searchText, std::nullopt, 10);
        QVERIFY(!days);
        QVERIFY(!days.error().isEmpty());
    }

    void secondsRangeIncludesBothEnds()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        QVERIFY(db->writeCaptures({StoreFixture::capture(99), StoreFixture::capture(100), StoreFixture::capture(150),
                                   StoreFixture::capture(200), StoreFixture::capture(201)}));
        QCOMPARE(seconds(db->slicesInSeconds(100, 200).value()), QList<qint64>({100, 150, 200}));
        QCOMPARE(seconds(db->slicesInSeconds(300, 400).value()), QList<qint64>());
    }

    void pagesWalkNewestFirstWithoutGapsOrRepeats()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        // Out of time order, and several captures in one second (ordered by insertion).
        QList<CaptureRecord> captures;
        for (qint64 second : {500, 100, 300, 300, 300, 200, -50, 400})
            captures << StoreFixture::capture(second, {QStringLiteral("line %1").arg(second)});
        const auto outcome = db->writeCaptures(captures);
        QVERIFY(outcome);

        QList<SliceRow> walked;
        std::optional<SliceKey> after;
        for (;;) {
            const auto page = db->slicesPage({}, after, 3).value();
            walked += page;
            if (page.size() < 3)
                break;
            after = page.last().key();
        }
        QCOMPARE(walked.size(), captures.size());
        for (qsizetype i = 1; i < walked.size(); ++i) {
            const SliceKey a = walked[i - 1].key();
            const SliceKey b = walked[i].key();
            QVERIFY(a.timestamp > b.timestamp || (a.timestamp == b.timestamp && a.id > b.id));
        }
        QCOMPARE(walked.first().timestamp, 500);
        QCOMPARE(walked.last().timestamp, -50);
        QCOMPARE(walked.first().uri, QUrl::fromLocalFile("/captures/500_1.jpg"));
        // Within one second, the capture written last comes first.
        QCOMPARE(walked[2].id, outcome->rows[4]->id);
    }

    void aSecondHoldsAtMost1024Captures()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        QList<CaptureRecord> captures(1025, StoreFixture::capture(7000));
        captures << StoreFixture::capture(7001);
        const auto outcome = db->writeCaptures(captures);
        QVERIFY(outcome);
        QCOMPARE(outcome->refusals.size(), 1);
        QVERIFY(!outcome->rows[1024].has_value());
        QVERIFY(outcome->rows[1025].has_value()); // the refusal blocks nothing after it
        QCOMPARE(db->slicesInSeconds(7000, 7001)->size(), 1025);
    }

    void daysFollowLocalMidnightAcrossDst_data()
    {
        QTest::addColumn<QString>("search");
        QTest::newRow("all captures") << QString();
        QTest::newRow("searched") << QStringLiteral("ship");
    }
    void daysFollowLocalMidnightAcrossDst()
    {
        QFETCH(QString, search);
        StoreFixture fixture;
        auto db = fixture.open();
        // Europe/Berlin (set by the test): 2026-03-29 has 23 hours, 2026-10-25 has 25.
        const QList<qint64> spring = {StoreFixture::localSecond(2026, 3, 29, 0, 0, 0),
                                      StoreFixture::localSecond(2026, 3, 29, 3, 30, 0),
                                      StoreFixture::localSecond(2026, 3, 29, 23, 59, 59)};
        const QList<qint64> autumn = {StoreFixture::localSecond(2026, 10, 25, 0, 0, 0),
                                      StoreFixture::localSecond(2026, 10, 25, 23, 59, 59)};
        const qint64 nextMidnight = StoreFixture::localSecond(2026, 10, 26, 0, 0, 0);
        QList<CaptureRecord> captures;
        for (qint64 second : spring + autumn + QList<qint64>{nextMidnight})
            captures << StoreFixture::capture(second, {"Shipping"});
        captures << StoreFixture::capture(nextMidnight + 60, {"unrelated"});
        QVERIFY(db->writeCaptures(captures));

        const auto days = db->daysPage(search, std::nullopt, 10).value();
        QCOMPARE(days.size(), 3);
        QCOMPARE(days[0].day, QDate(2026, 10, 26));
        QCOMPARE(days[0].count, search.isEmpty() ? 2 : 1);
        QCOMPARE(days[0].newest.timestamp, search.isEmpty() ? nextMidnight + 60 : nextMidnight);
        QCOMPARE(days[1].day, QDate(2026, 10, 25));
        QCOMPARE(days[1].count, 2);
        QCOMPARE(days[1].newest.timestamp, autumn.last());
        QCOMPARE(days[1].start, QDate(2026, 10, 25).startOfDay());
        QCOMPARE(days[2].day, QDate(2026, 3, 29));
        QCOMPARE(days[2].count, 3);

        // Paging on from a day, and a short page.
        const auto older = db->daysPage(search, QDate(2026, 10, 25), 10).value();
        QCOMPARE(older.size(), 1);
        QCOMPARE(older[0].day, QDate(2026, 3, 29));
        QCOMPARE(db->daysPage(search, std::nullopt, 1).value().size(), 1);
        QVERIFY(db->daysPage(QStringLiteral("absent text"), std::nullopt, 10).value().isEmpty());
    }

    // The fix-up of an older store's text index cannot always be written: the store
    // still opens, and the reason is said instead of dropped.
    void failedFixUpIsSaid_data()
    {
        QTest::addColumn<QByteArray>("damage");
        QTest::addColumn<QString>("reason");
        QTest::newRow("another writer holds the store") << QByteArray() << QStringLiteral("database is locked");
        QTest::newRow("index settings gone") << QByteArray("DROP TABLE slice_text_index_config")
                                             << QStringLiteral("no such table");
    }
    void failedFixUpIsSaid()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QString, reason);
        StoreFixture fixture;
        fixture.open();
        runSql(fixture.path(), "INSERT INTO slice_text_index (slice_text_index, rank) VALUES ('automerge', 4)");
        if (!damage.isEmpty())
            runSql(fixture.path(), damage.constData());

        sqlite3 *raw = nullptr;
        sqlite3_open(fixture.path().toUtf8().constData(), &raw);
        SqliteConnection writer(raw);
        if (damage.isEmpty())
            QCOMPARE(sqlite3_exec(writer.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(reason)));
        auto db = Database::open(fixture.path());
        QVERIFY2(db, qPrintable(db.error()));
    }

    void checkpointsRunOffTheWriter()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        for (int batch = 0; batch < 10; ++batch) {
            QList<CaptureRecord> captures;
            for (int i = 0; i < 1000; ++i)
                captures << StoreFixture::capture(batch * 1000 + i, {QStringLiteral("a fairly long recognised line, number %1").arg(i)});
            QVERIFY(db->writeCaptures(captures));
        }
        db->waitForUpkeep();
        // Copied back into the store file: a fresh reader of the file alone sees it all.
        QVERIFY(QFileInfo(fixture.path()).size() > 100 * 1024);
    }

    void textIndexIsMergedOffTheWriter()
    {
        StoreFixture fixture;
        {
            // A store written when saves still merged the index themselves.
            auto db = fixture.open();
            runSql(fixture.path(), "INSERT INTO slice_text_index (slice_text_index, rank) VALUES ('automerge', 4)");
        }
        auto db = fixture.open();
        // One save per capture, as the engine does: one index segment each.
        for (int i = 0; i < 600; ++i)
            QVERIFY(db->writeCaptures({StoreFixture::capture(i, {QStringLiteral("recognised line %1 of a window").arg(i)})}));
        db->waitForUpkeep();

        sqlite3 *raw = nullptr;
        sqlite3_open(fixture.path().toUtf8().constData(), &raw);
        SqliteConnection reader(raw);
        QCOMPARE(pragmaValue(reader.get(), "SELECT v FROM slice_text_index_config WHERE k = 'automerge'"), 0);
        // Nothing left for a merge step to do: the upkeep thread has done it.
        const qint64 before = sqlite3_total_changes64(reader.get());
        QCOMPARE(sqlite3_exec(reader.get(), "INSERT INTO slice_text_index (slice_text_index, rank) VALUES ('merge', 32)",
                              nullptr, nullptr, nullptr), SQLITE_OK);
        QVERIFY(sqlite3_total_changes64(reader.get()) - before < 2);
        QCOMPARE(db->slicesPage(QStringLiteral("line 599 of"), std::nullopt, 10).value().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
