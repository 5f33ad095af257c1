// Deleting captures: whatever is deleted, the store and the captures folder stay
// consistent (SQLite's and the text index's checks, every row's file there, no file
// without a row, short-gram blocks exactly those of the captures left) and no
// search finds a deleted capture.
#include "StoreFixture.h"

#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/ShortGramIndex.h"
#include "store/StoreUpkeep.h"
#include "store/TextFolding.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

#include <sys/stat.h>

using namespace glintmere;

namespace {

constexpr qint64 base = 1'700'000'000;

QString singleText(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(db));
    SqliteStatement statement(raw);
    QStringList rows;
    while (sqlite3_step(statement.get()) == SQLITE_ROW)
        rows << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)));
    return rows.join(QLatin1Char(';'));
}

// A capture's own words: one long, one of a single character, both unique to it.
QString longWord(int i)
{
    return QStringLiteral("zebra%1quill").arg(i);
}
QString shortWord(int i)
{
    return QString(QChar(0x4E00 + i));
}

} // namespace

class TestRemoval : public QObject
{
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_fixture;
    QString capturesDir() const { return m_fixture->dir() + QStringLiteral("/captures"); }

    // A new empty store for the test that calls it.
    std::unique_ptr<Database> freshStore()
    {
        m_fixture = std::make_unique<StoreFixture>();
        return m_fixture->open();
    }

    // Captures `count` files 300 s apart (so they span several short-gram blocks),
    // each with its own words and a word they all share.
    QList<qint64> fill(Database &db, int count, const QList<qint64> &extraSeconds = {})
    {
        QDir().mkpath(capturesDir());
        QList<CaptureRecord> records;
        QList<qint64> secondsWritten;
        for (int i = 0; i < count; ++i)
            secondsWritten << base + i * 300;
        secondsWritten << extraSeconds;
        for (qsizetype i = 0; i < secondsWritten.size(); ++i) {
            const qint64 second = secondsWritten[i];
            const QString file = capturesDir() + QStringLiteral("/%1_1.jpg").arg(second);
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write("jpeg");
            records << CaptureRecord {QUrl::fromLocalFile(file), second,
                {longWord(int(i)), QStringLiteral("shared line ") + shortWord(int(i))}};
            // Apps of a few captures, of many, and none known.
            if (i % 3 != 2)
                records.last().window = {i % 7 == 0 ? QStringLiteral("rare") : QStringLiteral("common"),
                    QStringLiteral("App"), QStringLiteral("title %1").arg(i)};
        }
        const auto written = db.writeCaptures(records);
        if (!written)
            qWarning() << written.error();
        return secondsWritten;
    }

    // Every check of a consistent store and folder; the first failure is returned.
    QString audit(Database &db)
    {
        sqlite3 *handle = db.nativeHandle();
        if (const QString integrity = singleText(handle, "PRAGMA integrity_check"); integrity != QLatin1String("ok"))
            return QStringLiteral("integrity_check: ") + integrity;
        if (const QString keys = singleText(handle, "PRAGMA foreign_key_check"); !keys.isEmpty())
            return QStringLiteral("foreign_key_check: ") + keys;
        if (sqlite3_exec(
                handle, "INSERT INTO line_index(line_index) VALUES('integrity-check')", nullptr, nullptr, nullptr)
            != SQLITE_OK)
            return QStringLiteral("text index: ") + QString::fromUtf8(sqlite3_errmsg(handle));
        for (const char *orphans : {// A run begins and ends at stored captures, within one block.
                 "SELECT count(*) FROM line_run WHERE first_id NOT IN (SELECT id FROM slice) "
                 "OR last_id NOT IN (SELECT id FROM slice) OR first_id > last_id "
                 "OR (first_id >> 20) != (last_id >> 20)",
                 // A line goes with its last run.
                 "SELECT count(*) FROM line WHERE id NOT IN (SELECT line_id FROM line_run)",
                 "SELECT count(*) FROM line_index WHERE rowid NOT IN (SELECT id FROM line)",
                 "SELECT count(*) FROM screenshot WHERE slice_id NOT IN (SELECT id FROM slice)",
                 "SELECT count(*) FROM capture_window WHERE slice_id NOT IN (SELECT id FROM slice)",
                 // An app goes with its last capture.
                 "SELECT count(*) FROM app WHERE id NOT IN (SELECT app_id FROM capture_window)",
                 "SELECT count(*) FROM removed_file"}) {
            if (singleText(handle, orphans) != QLatin1String("0"))
                return QString::fromUtf8(orphans) + QStringLiteral(" is not 0");
        }
        // Every row's file is there, and every file has a row.
        QSet<QString> named;
        const QStringList uris = singleText(handle, "SELECT uri FROM screenshot").split(';', Qt::SkipEmptyParts);
        for (const QString &uri : uris) {
            const QString file = db.locations().resolvedFile(uri);
            if (!QFile::exists(file))
                return QStringLiteral("a row's file is gone: ") + file;
            named.insert(QFileInfo(file).fileName());
        }
        const QStringList files = QDir(capturesDir()).entryList(QDir::Files);
        for (const QString &file : files) {
            if (!named.contains(file))
                return QStringLiteral("a file without a row: ") + file;
        }
        // The short-gram blocks are exactly those of the captures left.
        QSet<QString> expected;
        sqlite3_stmt *raw = nullptr;
        sqlite3_prepare_v2(
            handle, "SELECT r.first_id, l.text FROM line_run r JOIN line l ON l.id = r.line_id", -1, &raw, nullptr);
        SqliteStatement texts(raw);
        while (sqlite3_step(texts.get()) == SQLITE_ROW) {
            const qint64 block = captureids::blockOfId(sqlite3_column_int64(texts.get(), 0));
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(texts.get(), 1)));
            QSet<quint64> grams;
            collectShortGrams(foldText(text), grams);
            for (const quint64 gram : std::as_const(grams))
                expected.insert(gramText(gram) + QLatin1Char('@') + QString::number(block));
        }
        const QStringList stored
            = singleText(handle, "SELECT gram || '@' || block FROM short_gram").split(';', Qt::SkipEmptyParts);
        const QSet<QString> actual(stored.cbegin(), stored.cend());
        if (actual != expected)
            return QStringLiteral("short_gram holds %1 entries, the captures left need %2 (%3 extra)")
                .arg(actual.size())
                .arg(expected.size())
                .arg((actual - expected).size());
        return {};
    }

private slots:
    void deletionKeepsStoreAndFolderWhole_data()
    {
        QTest::addColumn<int>("firstIndex");
        QTest::addColumn<int>("lastIndex");
        // 20 captures, 300 s apart: about 6 short-gram blocks.
        QTest::newRow("one capture") << 7 << 7;
        QTest::newRow("the oldest") << 0 << 0;
        QTest::newRow("the newest") << 19 << 19;
        QTest::newRow("within one block") << 4 << 5;
        QTest::newRow("across blocks") << 3 << 15;
        QTest::newRow("everything") << 0 << 19;
        QTest::newRow("nothing in the range") << -1 << -1;
    }
    void deletionKeepsStoreAndFolderWhole()
    {
        QFETCH(int, firstIndex);
        QFETCH(int, lastIndex);
        auto db = freshStore();
        QVERIFY(db);
        fill(*db, 20);
        const qint64 first = firstIndex < 0 ? base - 1000 : base + firstIndex * 300;
        const qint64 last = lastIndex < 0 ? base - 500 : base + lastIndex * 300;
        const auto removed = db->removeCapturesInSeconds(first, last);
        QVERIFY2(removed, qPrintable(removed.error()));
        const int expectedCount = firstIndex < 0 ? 0 : lastIndex - firstIndex + 1;
        QCOMPARE(removed->ids.size(), expectedCount);
        QCOMPARE(removed->files.size(), expectedCount);
        const QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        for (int i = 0; i < 20; ++i) {
            const bool gone = firstIndex >= 0 && i >= firstIndex && i <= lastIndex;
            const auto byLong = db->slicesPage(longWord(i), std::nullopt, 5).value();
            const auto byShort = db->slicesPage(shortWord(i), std::nullopt, 5).value();
            QCOMPARE(byLong.size(), gone ? 0 : 1);
            QCOMPARE(byShort.size(), gone ? 0 : 1);
            QCOMPARE(QFile::exists(capturesDir() + QStringLiteral("/%1_1.jpg").arg(base + i * 300)), !gone);
        }
        QCOMPARE(db->slicesPage(QStringLiteral("shared"), std::nullopt, 50).value().size(), 20 - expectedCount);
        // The app of captures 0 and 7 only is known while one of them is.
        const auto kept = [&](int i) { return firstIndex < 0 || i < firstIndex || i > lastIndex; };
        QCOMPARE(db->knowsApp(QStringLiteral("rare")).value(), kept(0) || kept(7));
        const auto days = db->daysPage({}, std::nullopt, 10).value();
        int counted = 0;
        for (const DayRow &day : days)
            counted += day.count;
        QCOMPARE(counted, 20 - expectedCount);
    }

    // A file belongs to one capture: a second capture naming it is refused, so
    // deleting the one capture removes its file.
    void aFileBelongsToOneCapture()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        QVERIFY(db);
        const QString dir = fixture.dir() + QStringLiteral("/captures");
        QDir().mkpath(dir);
        const QString file = dir + QStringLiteral("/%1_1.jpg").arg(base);
        QFile(file).open(QIODevice::WriteOnly);
        const QUrl url = QUrl::fromLocalFile(file);
        const auto written
            = db->writeCaptures({CaptureRecord {url, base, {"first"}}, CaptureRecord {url, base, {"second"}}});
        QVERIFY(written);
        QVERIFY(written->rows.value(0).has_value());
        QVERIFY(!written->rows.value(1).has_value());
        const qint64 firstId = captureids::firstIdOfSecond(base);
        const auto removed = db->removeCapture(firstId);
        QVERIFY(removed);
        QCOMPARE(removed->ids, QList<qint64> {firstId});
        QVERIFY(!QFile::exists(file));
        QCOMPARE(db->slicesPage({}, std::nullopt, 5).value().size(), 0);
    }

    // A short text saved again in a block after a deletion rewrote that block's
    // grams is still found (the writer's memory of the grams it recorded is dropped).
    void shortGramsAreRecordedAgainAfterADeletion_data()
    {
        QTest::addColumn<bool>("byUpkeep");
        QTest::newRow("deleted by the user") << false;
        QTest::newRow("deleted by the retention policy") << true;
    }
    void shortGramsAreRecordedAgainAfterADeletion()
    {
        QFETCH(bool, byUpkeep);
        StoreFixture fixture;
        auto db = fixture.open();
        QVERIFY(db);
        const qint64 now = base + 40 * 86400;
        QVERIFY(db->writeCaptures({StoreFixture::capture(now, {"qz"})}));
        if (byUpkeep) {
            db->upkeep().setClockForTesting([now] { return now + 10; });
            db->upkeep().setRetention(RetentionPolicy {0, 1}); // one byte: everything goes
            db->waitForUpkeep();
            db->upkeep().setRetention({});
        } else {
            QVERIFY(db->removeCapturesInSeconds(now, now));
        }
        QCOMPARE(db->slicesPage(QStringLiteral("qz"), std::nullopt, 5).value().size(), 0);
        QVERIFY(db->writeCaptures({StoreFixture::capture(now + 1, {"qz"})}));
        QCOMPARE(db->slicesPage(QStringLiteral("qz"), std::nullopt, 5).value().size(), 1);
        QCOMPARE(db->slicesPage(QStringLiteral("q"), std::nullopt, 5).value().size(), 1);
    }

    // Files listed by a deletion whose files were not all removed (a kill) go at the
    // next open; a file no row names but no deletion listed stays.
    void anInterruptedDeletionIsFinishedOnOpen()
    {
        StoreFixture fixture;
        const QString dir = fixture.dir() + QStringLiteral("/captures");
        QDir().mkpath(dir);
        const QString listed = dir + QStringLiteral("/1_1.jpg");
        const QString unlisted = dir + QStringLiteral("/2_1.jpg");
        QFile(listed).open(QIODevice::WriteOnly);
        QFile(unlisted).open(QIODevice::WriteOnly);
        {
            auto db = fixture.open();
            QVERIFY(db);
            QCOMPARE(sqlite3_exec(db->nativeHandle(),
                         qPrintable(QStringLiteral("INSERT INTO removed_file (path) VALUES ('%1')").arg(listed)),
                         nullptr, nullptr, nullptr),
                SQLITE_OK);
        }
        auto db = fixture.open();
        const auto finished = db->finishInterruptedRemovals();
        QVERIFY(finished);
        QCOMPARE(finished.value(), 1);
        QVERIFY(!QFile::exists(listed));
        QVERIFY(QFile::exists(unlisted));
        QCOMPARE(singleText(db->nativeHandle(), "SELECT count(*) FROM removed_file"), QStringLiteral("0"));
    }

    // Retention: the oldest beyond the age limit go, in batches, and the observer
    // hears of each batch; what is younger stays.
    void theAgeLimitRemovesTheOldest()
    {
        auto db = freshStore();
        QVERIFY(db);
        QList<qint64> seconds;
        for (int day = 0; day < 10; ++day)
            seconds << base + day * 86400 << base + day * 86400 + 60;
        QDir().mkpath(capturesDir());
        QList<CaptureRecord> records;
        for (const qint64 second : std::as_const(seconds)) {
            const QString file = capturesDir() + QStringLiteral("/%1_1.jpg").arg(second);
            QFile(file).open(QIODevice::WriteOnly);
            records << CaptureRecord {QUrl::fromLocalFile(file), second, {QStringLiteral("day line")}};
        }
        QVERIFY(db->writeCaptures(records));
        QList<qint64> heard;
        db->upkeep().setRemovalObserver([&](const QList<qint64> &ids) { heard << ids; });
        db->upkeep().setRemovalBatchForTesting(3);
        const qint64 now = base + 9 * 86400 + 3600;
        db->upkeep().setClockForTesting([now] { return now; });
        db->upkeep().setRetention(RetentionPolicy {3, 0});
        db->waitForUpkeep();
        db->upkeep().setRemovalObserver(nullptr);

        // Kept: stamped within the 3 days before `now`.
        const auto left = db->slicesPage({}, std::nullopt, 100).value();
        QCOMPARE(left.size(), 6);
        for (const SliceRow &row : left)
            QVERIFY(row.timestamp >= now - 3 * 86400);
        QCOMPARE(heard.size(), 14);
        const QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Saves one after the other while the age limit removes the oldest: each removal
    // that a save meets gives way (rolled back) and is tried again, the removal still
    // ends, and what was saved meanwhile stays, in a whole store.
    void savesDuringARemovalStayAndTheRemovalEnds()
    {
        auto db = freshStore();
        QVERIFY(db);
        const QList<qint64> old = fill(*db, 40);
        db->upkeep().setRemovalBatchForTesting(2);
        const qint64 now = old.last() + 30 * 86400;
        db->upkeep().setClockForTesting([now] { return now; });
        db->upkeep().setRetention(RetentionPolicy {1, 0});
        QList<qint64> saved;
        for (int i = 0; i < 200; ++i) {
            const qint64 second = now - 3600 + i;
            const QString file = capturesDir() + QStringLiteral("/%1_1.jpg").arg(second);
            QFile(file).open(QIODevice::WriteOnly);
            const auto written = db->writeCaptures({CaptureRecord {
                QUrl::fromLocalFile(file), second, {QStringLiteral("saved meanwhile ") + shortWord(i % 7)}}});
            QVERIFY2(written, qPrintable(written ? QString() : written.error()));
            saved << second;
        }
        db->waitForUpkeep();
        const auto left = db->slicesPage({}, std::nullopt, 1000).value();
        QCOMPARE(left.size(), saved.size());
        for (const SliceRow &row : left)
            QVERIFY(saved.contains(row.timestamp));
        QCOMPARE(db->slicesPage(longWord(0), std::nullopt, 5).value().size(), 0);
        const QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // A deletion killed anywhere: after the next open has finished what was listed,
    // the store and the folder are whole, and the captures are either all there or
    // all gone, never a row without its file.
    void aKilledDeletionLeavesNoRowWithoutItsFile_data()
    {
        QTest::addColumn<QString>("point");
        QTest::addColumn<bool>("rowsGone");
        QTest::newRow("before the transaction") << "before" << false;
        QTest::newRow("during the time to undo it") << "undo-time" << false;
        QTest::newRow("inside the transaction") << "statement" << false;
        QTest::newRow("at the commit") << "commit" << false;
        QTest::newRow("after the commit") << "committed" << true;
        QTest::newRow("after the first file") << "first-file" << true;
        QTest::newRow("halfway through the files") << "half-files" << true;
    }
    void aKilledDeletionLeavesNoRowWithoutItsFile()
    {
        QFETCH(QString, point);
        QFETCH(bool, rowsGone);
        {
            auto db = freshStore();
            QVERIFY(db);
            fill(*db, 30);
        }
        const qint64 first = base + 5 * 300;
        const qint64 last = base + 24 * 300;
        QProcess helper;
        helper.start(QStringLiteral(GLINTMERE_DELETE_AND_DIE),
            {m_fixture->path(), QString::number(first), QString::number(last), point});
        QVERIFY(helper.waitForFinished(60000));
        QVERIFY2(helper.exitStatus() == QProcess::CrashExit,
            qPrintable(QStringLiteral("the deletion was not killed at %1: %2")
                           .arg(point, QString::fromUtf8(helper.readAllStandardError()))));

        auto db = m_fixture->open();
        QVERIFY(db);
        QVERIFY(db->finishInterruptedRemovals());
        const QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
        for (int i = 0; i < 30; ++i) {
            const bool inRange = i >= 5 && i <= 24;
            const bool gone = rowsGone && inRange;
            QCOMPARE(db->slicesPage(longWord(i), std::nullopt, 5).value().size(), gone ? 0 : 1);
            QCOMPARE(db->slicesPage(shortWord(i), std::nullopt, 5).value().size(), gone ? 0 : 1);
        }
    }

    // The size limit removes the oldest until the record fits.
    void theSizeLimitRemovesTheOldest()
    {
        auto db = freshStore();
        QVERIFY(db);
        QDir().mkpath(capturesDir());
        QList<CaptureRecord> records;
        const QByteArray bytes(256 * 1024, 'x');
        for (int i = 0; i < 20; ++i) {
            const qint64 second = base + i * 60;
            const QString file = capturesDir() + QStringLiteral("/%1_1.jpg").arg(second);
            QFile out(file);
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            records << CaptureRecord {QUrl::fromLocalFile(file), second, {QStringLiteral("line")}};
        }
        QVERIFY(db->writeCaptures(records));
        db->waitForUpkeep();
        // Room for the store and about 8 captures.
        struct stat info
        {
        };
        ::stat(QFile::encodeName(db->path()).constData(), &info);
        const qint64 limit = qint64(info.st_size) + 8 * qint64(bytes.size()) + 64 * 1024;
        db->upkeep().setRemovalBatchForTesting(2);
        db->upkeep().setRetention(RetentionPolicy {0, limit});
        db->waitForUpkeep();
        const auto left = db->slicesPage({}, std::nullopt, 100).value();
        QVERIFY2(left.size() >= 6 && left.size() <= 8, qPrintable(QString::number(left.size())));
        // The newest are the ones kept.
        QCOMPARE(left.first().timestamp, base + 19 * 60);
        const QString problem = audit(*db);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
};

QTEST_GUILESS_MAIN(TestRemoval)
#include "tst_removal.moc"
