#include "StoreFixture.h"

#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/StoreSchema.h"

#include <QDir>
#include <QFile>
#include <QHash>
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

// A store written by the program before tag boxes and waiting marks (schema version
// 1), its captures still in the write-ahead log, as a killed or running program
// leaves it.
void copyVersion1Store(const StoreFixture &fixture)
{
    const QDir source(QStringLiteral(GLINTMERE_STORE_FIXTURES "/store-v1"));
    for (const QString &name : {QStringLiteral("Glintmere.sqlite"), QStringLiteral("Glintmere.sqlite-wal")})
        QVERIFY(QFile::copy(source.filePath(name), fixture.dir() + QLatin1Char('/') + name));
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The version 1 fixture's captures: 2026-03-14 10:10:05 UTC and on.
constexpr qint64 version1First = 1773483005;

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
    // The SQLite linked in is one with the fix for WAL mode (3.51.3: two connections
    // writing or checkpointing at once could corrupt the store), built as the store needs.
    void linkedSqliteIsTheOneTheStoreNeeds()
    {
        QVERIFY2(sqlite3_libversion_number() >= 3051003, sqlite3_libversion());
        QCOMPARE(sqlite3_threadsafe(), 1);
        for (const char *option : {"ENABLE_FTS5", "DQS=0", "OMIT_LOAD_EXTENSION"})
            QVERIFY2(sqlite3_compileoption_used(option), option);
    }
    void newStoreHasTheSchemaAndSettings()
    {
        StoreFixture fixture;
        {
            auto db = fixture.open();
            QVERIFY(db);
            QCOMPARE(pragmaValue(db->nativeHandle(), "PRAGMA user_version"), currentSchemaVersion);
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
        QTest::newRow("not a database") << "text"
                                        << "not a database";
        QTest::newRow("newer schema") << "newer"
                                      << "newer version";
        QTest::newRow("another program's tables") << "foreign"
                                                  << "another program";
        QTest::newRow("corrupt schema page") << "corrupt"
                                             << "malformed";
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
        const auto outcome = db->writeCaptures(
            {StoreFixture::capture(1647250205, {"a", "a", "Café"}), StoreFixture::capture(1647250210, {})});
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
        QTest::newRow("text index gone") << QByteArray("DROP TABLE line_index") << QStringLiteral("menu");
        QTest::newRow("lines gone") << QByteArray("DROP TABLE line_run") << QString();
    }
    void failedReadsReachTheCaller()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QString, searchText);
        StoreFixture fixture;
        auto db = fixture.open();
        QVERIFY(db->writeCaptures(
            {StoreFixture::capture(1647250205, {"menu"}), StoreFixture::capture(1647250210, {"menu"})}));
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

    void version1StoreIsMigratedInPlace()
    {
        StoreFixture fixture;
        copyVersion1Store(fixture);
        {
            auto db = fixture.open();
            QVERIFY(db);
            QCOMPARE(pragmaValue(db->nativeHandle(), "PRAGMA user_version"), currentSchemaVersion);
            const auto slices = db->slicesInSeconds(version1First, version1First + 10);
            QVERIFY(slices);
            QCOMPARE(slices->size(), 4);
            QCOMPARE(db->tagTexts(slices->at(0)->objectId).value(),
                QStringList({"Quarterly report", "draft 3", "Café au lait"}));
            QVERIFY(slices->at(1)->tags()->isEmpty());
            QCOMPARE(*slices->at(3)->screenshot()->uri,
                QUrl::fromLocalFile(
                    QStringLiteral("/home/user/.local/share/Glintmere/captures/%1_1.jpg").arg(version1First + 10)));
            // Old lines have no box; every search form still finds them.
            for (const TagLine &line : db->tagLines(slices->at(0)->objectId).value())
                QVERIFY(!line.box);
            QCOMPARE(db->slicesPage(QStringLiteral("cafe"), std::nullopt, 10).value().size(), 1);
            QCOMPARE(db->slicesPage(QStringLiteral("au"), std::nullopt, 10).value().size(), 1);
            QCOMPARE(db->slicesPage(QStringLiteral("second"), std::nullopt, 10).value().size(), 1);
            QVERIFY(db->waitingCaptures(10)->isEmpty());

            CaptureRecord boxed = StoreFixture::capture(version1First + 15, {"new line"});
            boxed.boxes = {QRect(10, 20, 300, 18)};
            QVERIFY(db->writeCaptures({boxed}));
            const qint64 id = db->slicesPage({}, std::nullopt, 1).value().value(0).id;
            QCOMPARE(db->tagLines(id).value(), QList<TagLine>({{"new line", QRect(10, 20, 300, 18)}}));
        }
        auto reopened = fixture.open();
        QCOMPARE(reopened->slicesPage({}, std::nullopt, 10).value().size(), 5);
    }

    void version4StoreIsMigratedInPlace()
    {
        // Written by the program before windows were kept: boxed lines, a waiting
        // capture, still in the write-ahead log.
        StoreFixture fixture;
        const QDir source(QStringLiteral(GLINTMERE_STORE_FIXTURES "/store-v4"));
        for (const QString &name : {QStringLiteral("Glintmere.sqlite"), QStringLiteral("Glintmere.sqlite-wal")})
            QVERIFY(QFile::copy(source.filePath(name), fixture.dir() + QLatin1Char('/') + name));
        constexpr qint64 first = 1780304400; // 2026-06-01 09:00:00 UTC
        {
            auto db = fixture.open();
            QVERIFY(db);
            QCOMPARE(pragmaValue(db->nativeHandle(), "PRAGMA user_version"), currentSchemaVersion);
            const auto rows = db->slicesPage({}, std::nullopt, 10).value();
            QCOMPARE(rows.size(), 3);
            for (const SliceRow &row : rows) {
                QVERIFY(!row.window.isKnown());
                QCOMPARE(row.monitor, 1); // captures of the primary monitor
            }
            QCOMPARE(db->monitorNumbers().value(), QList<int>({1}));
            QCOMPARE(db->tagLines(rows.last().id).value().value(0), (TagLine {"Inbox (3)", QRect(4, 8, 120, 16)}));
            QCOMPARE(db->waitingCaptures(10).value().value(0).timestamp, first + 10);
            QVERIFY(db->appNames()->isEmpty());
            SearchQuery ofApp(QStringLiteral("inbox"));
            ofApp.app = QStringLiteral("thunderbird");
            QVERIFY(db->slicesPage(ofApp, std::nullopt, 10)->isEmpty());

            CaptureRecord capture = StoreFixture::capture(first + 15, {"Inbox (4)"});
            capture.window = {QStringLiteral("Mail"), QStringLiteral("thunderbird"), QStringLiteral("Inbox - Mail")};
            CaptureRecord secondMonitor = StoreFixture::capture(first + 15, {"Calendar"});
            secondMonitor.url = QUrl::fromLocalFile(fixture.dir() + QStringLiteral("/captures/1780304415_2.jpg"));
            secondMonitor.monitor = 2;
            QVERIFY(db->writeCaptures({capture, secondMonitor}));
        }
        auto reopened = fixture.open();
        SearchQuery ofApp(QStringLiteral("inbox"));
        ofApp.app = QStringLiteral("Thunderbird");
        const auto found = reopened->slicesPage(ofApp, std::nullopt, 10).value();
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].window.title, QStringLiteral("Inbox - Mail"));
        QCOMPARE(reopened->slicesPage(QStringLiteral("inbox"), std::nullopt, 10)->size(), 2);
        QCOMPARE(reopened->monitorNumbers().value(), QList<int>({1, 2}));
        QCOMPARE(reopened->imageLocationsInSeconds(first, first + 20, 1)->size(), 4);
        QCOMPARE(reopened->imageLocationsInSeconds(first, first + 20, 2).value(),
            QList<QUrl>({QUrl::fromLocalFile(fixture.dir() + QStringLiteral("/captures/1780304415_2.jpg"))}));
        QCOMPARE(reopened->imageLocationsInSeconds(first, first + 20)->size(), 5);
    }

    void windowNamesAreStoredSafely_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("stored");
        const QString longTitle = QString(10'000, QLatin1Char('t'));
        QTest::newRow("control characters")
            << QStringLiteral("a\x1b[2Jb\tc\nd\x7f") << QStringLiteral("a\x1b[2Jb\tc\nd\x7f");
        QTest::newRow("10,000 characters") << longTitle << longTitle.left(maxWindowTextLength);
        QTest::newRow("invalid UTF-8") << QString::fromUtf8("caf\xc3 \xff\xfe ok")
                                       << QString::fromUtf8("caf\xef\xbf\xbd \xef\xbf\xbd\xef\xbf\xbd ok");
        QTest::newRow("NUL") << QString::fromUtf8("before\0after", 12)
                             << QString::fromUtf8("before\xef\xbf\xbd"
                                                  "after");
        QTest::newRow("lone surrogate") << (QStringLiteral("x") + QChar(0xd800) + QStringLiteral("y"))
                                        << QStringLiteral("x\ufffdy");
        // The cut never splits a pair: the emoji that would straddle the limit goes.
        QTest::newRow("pair at the limit")
            << (QString(maxWindowTextLength - 1, QLatin1Char('a')) + QStringLiteral("\U0001F600"))
            << QString(maxWindowTextLength - 1, QLatin1Char('a'));
    }
    void windowNamesAreStoredSafely()
    {
        QFETCH(QString, title);
        QFETCH(QString, stored);
        StoreFixture fixture;
        auto db = fixture.open();
        CaptureRecord capture = StoreFixture::capture(1'700'000'000);
        capture.window = {title, title, title};
        const auto written = db->writeCaptures({capture});
        QVERIFY(written);
        const CaptureWindow expected {stored, stored, stored};
        QCOMPARE(written->rows.value(0)->window, expected);
        QCOMPARE(db->slice(written->rows.value(0)->id).value()->window, expected);
        QCOMPARE(db->appNames().value(), QStringList({stored}));
        QVERIFY(db->knowsApp(stored).value());
    }

    void failedMigrationLeavesTheStoreAsItWas()
    {
        StoreFixture fixture;
        copyVersion1Store(fixture);
        // A table of the new version's name already there makes the migration's step fail.
        runSql(fixture.path(), "CREATE TABLE waiting_capture (note TEXT)");
        const QByteArray store = fileBytes(fixture.path());
        const QByteArray log = fileBytes(fixture.path() + QStringLiteral("-wal"));

        const auto db = Database::open(fixture.path());
        QVERIFY(!db);
        QVERIFY2(db.error().contains(QStringLiteral("waiting_capture")), qPrintable(db.error()));
        QCOMPARE(fileBytes(fixture.path()), store);
        QCOMPARE(fileBytes(fixture.path() + QStringLiteral("-wal")), log);

        sqlite3 *raw = nullptr;
        sqlite3_open(fixture.path().toUtf8().constData(), &raw);
        SqliteConnection reader(raw);
        QCOMPARE(pragmaValue(reader.get(), "PRAGMA user_version"), 1);
        QCOMPARE(pragmaValue(reader.get(), "SELECT count(*) FROM pragma_table_info('tag') WHERE name = 'x'"), 0);
        QCOMPARE(pragmaValue(reader.get(), "SELECT count(*) FROM tag"), 6);
    }

    void waitingCapturesGetTheirTextLater()
    {
        StoreFixture fixture;
        QList<qint64> ids;
        {
            auto db = fixture.open();
            QList<CaptureRecord> captures;
            for (qint64 second : {100, 105, 110}) {
                CaptureRecord capture = StoreFixture::capture(second);
                capture.waitingForText = second != 105;
                captures << capture;
            }
            const auto outcome = db->writeCaptures(captures);
            QVERIFY(outcome);
            for (const auto &row : outcome->rows)
                ids << row->id;
            QVERIFY(db->markWaiting(ids[1]).value());
            QVERIFY(!db->markWaiting(ids[2] + 1000).value()); // no such capture
        }
        // The marks outlive the process that made them; the newest comes first.
        auto db = fixture.open();
        QList<qint64> waiting;
        const auto marked = db->waitingCaptures(10);
        QVERIFY(marked);
        for (const SliceRow &row : marked.value())
            waiting << row.id;
        QCOMPARE(waiting, QList<qint64>({ids[2], ids[1], ids[0]}));
        QCOMPARE(db->waitingCaptures(1)->size(), 1);

        const QList<TextLine> lines = {{"Invoice 2291", QRect(4, 8, 120, 16)}, {"Total due", QRect(4, 30, 90, 16)}};
        const auto written = db->writeRecognizedLines(ids[2], lines);
        QVERIFY(written && written.value());
        QCOMPARE(written.value()->id, ids[2]);
        QCOMPARE(db->tagLines(ids[2]).value(),
            QList<TagLine>({{"Invoice 2291", QRect(4, 8, 120, 16)}, {"Total due", QRect(4, 30, 90, 16)}}));
        QCOMPARE(db->waitingCaptures(10)->size(), 2);
        QCOMPARE(db->slicesPage(QStringLiteral("invoice"), std::nullopt, 10).value().value(0).id, ids[2]);
        QCOMPARE(db->slicesPage(QStringLiteral("du"), std::nullopt, 10).value().value(0).id, ids[2]);

        // Written again (a rebuilt store), the new text replaces the old in every index.
        QVERIFY(db->writeRecognizedLines(ids[2], {{"Receipt 17", {}}}).value());
        QCOMPARE(db->tagTexts(ids[2]).value(), QStringList({"Receipt 17"}));
        QVERIFY(db->slicesPage(QStringLiteral("invoice"), std::nullopt, 10).value().isEmpty());
        QCOMPARE(db->slicesPage(QStringLiteral("receipt"), std::nullopt, 10).value().size(), 1);

        // A capture no longer in the store is done with, not an error.
        const auto gone = db->writeRecognizedLines(ids[2] + 1000, lines);
        QVERIFY(gone && !gone.value());
    }

    // A day in the gallery is pictured by the middle capture (in time) of its most
    // common app: not by its newest, which here is a window with no app (an excluded
    // one, or this program's own painted out). A search's days keep their newest
    // match; a hidden choice leaves the newest to stand for the day.
    void dayIsPicturedByItsMostCommonApp()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        const qint64 morning = QDateTime(QDate(2024, 5, 6), QTime(9, 0)).toSecsSinceEpoch();
        const CaptureWindow editor {QStringLiteral("code"), QStringLiteral("Code"), QStringLiteral("main.cpp")};
        const CaptureWindow browser {QStringLiteral("firefox"), QStringLiteral("Firefox"), QStringLiteral("docs")};
        QList<CaptureRecord> captures;
        const QList<CaptureWindow> windows {browser, editor, editor, browser, editor, editor, editor, {}};
        for (qsizetype i = 0; i < windows.size(); ++i) {
            captures << StoreFixture::capture(morning + 60 * i);
            captures.last().tags = {QStringLiteral("line %1").arg(i)};
            captures.last().window = windows.at(i);
        }
        const auto written = db->writeCaptures(captures);
        QVERIFY(written);
        const auto idAt = [&](int i) { return written->rows.value(i)->id; };

        const auto days = db->daysPage(SearchQuery(QString()), std::nullopt, 10).value();
        QCOMPARE(days.size(), 1);
        QCOMPARE(days.first().newest.id, idAt(7));
        // The editor's five captures are 1, 2, 4, 5, 6: the middle one is 4.
        QCOMPARE(days.first().shown.id, idAt(4));
        QCOMPARE(days.first().shown.window, editor);

        const auto searched = db->daysPage(SearchQuery(QStringLiteral("line")), std::nullopt, 10).value();
        QCOMPARE(searched.first().shown.id, 0);

        // A day without a known app has no picture of its own.
        const qint64 nextDay = QDateTime(QDate(2024, 5, 7), QTime(9, 0)).toSecsSinceEpoch();
        QVERIFY(db->writeCaptures({StoreFixture::capture(nextDay)}));
        const auto both = db->daysPage(SearchQuery(QString()), std::nullopt, 10).value();
        QCOMPARE(both.size(), 2);
        QCOMPARE(both.first().shown.id, 0);

        db->setHiddenRanges({{idAt(4), idAt(4)}});
        QCOMPARE(db->daysPage(SearchQuery(QString()), std::nullopt, 10).value().last().shown.id, 0);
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

    void imageLocationsFollowTheCapturesOfTheSpan()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        QVERIFY(db->writeCaptures({StoreFixture::capture(99), StoreFixture::capture(100, {"first"}),
            StoreFixture::capture(150, {"two", "lines"}), StoreFixture::capture(150, {}, 1), StoreFixture::capture(160),
            StoreFixture::capture(200), StoreFixture::capture(201)}));
        const auto locationsOf = [](const QList<SlicePtr> &slices) {
            QList<QUrl> locations;
            for (const SlicePtr &slice : slices)
                locations << *slice->screenshot()->uri;
            return locations;
        };
        // The same captures as the full read, in its order, two of one second included.
        QCOMPARE(db->imageLocationsInSeconds(100, 200).value(), locationsOf(db->slicesInSeconds(100, 200).value()));
        QCOMPARE(db->imageLocationsInSeconds(100, 200)->size(), 5);
        QVERIFY(db->imageLocationsInSeconds(300, 400)->isEmpty());
        QVERIFY(db->imageLocationsInSeconds(200, 100)->isEmpty());

        // A deletion still to be taken back hides its captures here too.
        db->setHiddenRanges({{captureids::firstIdOfSecond(150), captureids::firstIdOfSecond(161) - 1}});
        QCOMPARE(db->imageLocationsInSeconds(100, 200).value(),
            QList<QUrl>({StoreFixture::capture(100).url, StoreFixture::capture(200).url}));
    }

    void pagesWalkNewestFirstWithoutGapsOrRepeats()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        // Out of time order, and several captures in one second (ordered by insertion).
        QList<CaptureRecord> captures;
        QHash<qint64, int> places;
        for (qint64 second : {500, 100, 300, 300, 300, 200, -50, 400})
            captures << StoreFixture::capture(second, {QStringLiteral("line %1").arg(second)}, places[second]++);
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
        QList<CaptureRecord> captures;
        for (int place = 0; place < 1025; ++place)
            captures << StoreFixture::capture(7000, {}, place);
        captures << StoreFixture::capture(7001);
        const auto outcome = db->writeCaptures(captures);
        QVERIFY(outcome);
        QCOMPARE(outcome->refusals.size(), 1);
        QVERIFY(!outcome->rows[1024].has_value());
        QVERIFY(outcome->rows[1025].has_value()); // the refusal blocks nothing after it
        QCOMPARE(db->slicesInSeconds(7000, 7001)->size(), 1025);
    }

    // Two rows never share one image file: a second row for a file of the same second
    // is refused (the capture files are named by their second), and blocks nothing.
    void aFileIsTheImageOfOneCaptureOnly()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        QVERIFY(db->writeCaptures({StoreFixture::capture(7000, {"first"})}));
        const auto outcome
            = db->writeCaptures({StoreFixture::capture(7000, {"again"}), StoreFixture::capture(7000, {"own file"}, 1)});
        QVERIFY(outcome);
        QCOMPARE(outcome->refusals.size(), 1);
        QVERIFY2(outcome->refusals.first().contains("/captures/7000_1.jpg is already the image of another capture"),
            qPrintable(outcome->refusals.first()));
        QVERIFY(!outcome->rows[0].has_value());
        QVERIFY(outcome->rows[1].has_value());
        const auto stored = db->slicesInSeconds(7000, 7000);
        QCOMPARE(stored->size(), 2);
        QCOMPARE(db->tagTexts(stored->first()->objectId).value(), QStringList {"first"});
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
            StoreFixture::localSecond(2026, 3, 29, 3, 30, 0), StoreFixture::localSecond(2026, 3, 29, 23, 59, 59)};
        const QList<qint64> autumn
            = {StoreFixture::localSecond(2026, 10, 25, 0, 0, 0), StoreFixture::localSecond(2026, 10, 25, 23, 59, 59)};
        const qint64 nextMidnight = StoreFixture::localSecond(2026, 10, 26, 0, 0, 0);
        QList<CaptureRecord> captures;
        for (qint64 second : spring + autumn + QList<qint64> {nextMidnight})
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
        QTest::newRow("index settings gone")
            << QByteArray("DROP TABLE line_index_config") << QStringLiteral("no such table");
    }
    void failedFixUpIsSaid()
    {
        QFETCH(QByteArray, damage);
        QFETCH(QString, reason);
        StoreFixture fixture;
        fixture.open();
        runSql(fixture.path(), "INSERT INTO line_index (line_index, rank) VALUES ('automerge', 4)");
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
                captures << StoreFixture::capture(
                    batch * 1000 + i, {QStringLiteral("a fairly long recognised line, number %1").arg(i)});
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
            runSql(fixture.path(), "INSERT INTO line_index (line_index, rank) VALUES ('automerge', 4)");
        }
        auto db = fixture.open();
        // One save per capture, as the engine does: one index segment each.
        for (int i = 0; i < 600; ++i)
            QVERIFY(db->writeCaptures(
                {StoreFixture::capture(i, {QStringLiteral("recognised line %1 of a window").arg(i)})}));
        db->waitForUpkeep();

        sqlite3 *raw = nullptr;
        sqlite3_open(fixture.path().toUtf8().constData(), &raw);
        SqliteConnection reader(raw);
        QCOMPARE(pragmaValue(reader.get(), "SELECT v FROM line_index_config WHERE k = 'automerge'"), 0);
        // Nothing left for a merge step to do: the upkeep thread has done it.
        const qint64 before = sqlite3_total_changes64(reader.get());
        QCOMPARE(sqlite3_exec(reader.get(), "INSERT INTO line_index (line_index, rank) VALUES ('merge', 32)", nullptr,
                     nullptr, nullptr),
            SQLITE_OK);
        QVERIFY(sqlite3_total_changes64(reader.get()) - before < 2);
        QCOMPARE(db->slicesPage(QStringLiteral("line 599 of"), std::nullopt, 10).value().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
