// A real store with its capture files, pages of it overwritten with garbage, rebuilt:
// every capture file is back, and every line the damaged store can still give.
#include "ProgramUnderTest.h"
#include "TestEnvironment.h"
#include "TextPictures.h"

#include "app/StoreRebuild.h"
#include "app/WindowInstance.h"
#include "store/CaptureArchive.h"
#include "store/CaptureDecoder.h"
#include "store/CaptureLocations.h"
#include "store/Database.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTest>

#include <sqlite3.h>

using namespace glintmere;

namespace {

constexpr qint64 firstSecond = 1'765'800'000;
constexpr int storedCaptures = 2000;

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("jpeg");
}

// Overwrites pages of the store file with garbage; page 1 (the schema) stays.
void damagePages(const QString &path, const QList<int> &shares)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 pages = file.size() / 4096;
    QRandomGenerator random(18);
    for (const int percent : shares) {
        QByteArray garbage(4096, Qt::Uninitialized);
        for (char &byte : garbage)
            byte = char(random.bounded(256));
        QVERIFY(file.seek(qMax<qint64>(1, pages * percent / 100) * 4096));
        file.write(garbage);
    }
}

// A recognised line with its place on the image, as the tests compare them.
QString lineWithBox(const QString &text, const QRect &box)
{
    return QStringLiteral("%1 @%2,%3 %4x%5").arg(text).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}

// The lines of each second that the damaged store still gives when asked for that
// second alone (a reader that steps over nothing).
QHash<qint64, QStringList> readableLines(const QString &path, qint64 first, qint64 last)
{
    QHash<qint64, QStringList> lines;
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const SqliteConnection db(raw);
    for (qint64 second = first; second <= last; ++second) {
        sqlite3_stmt *statement = nullptr;
        // The runs over the second's capture end in its block of 1024 seconds.
        sqlite3_prepare_v2(raw,
            "SELECT l.text, r.x, r.y, r.width, r.height FROM line_run r JOIN line l ON l.id = r.line_id "
            "WHERE r.last_id >= ?1 AND r.last_id < ?3 AND r.first_id < ?2 ORDER BY r.ordinal",
            -1, &statement, nullptr);
        const SqliteStatement owned(statement);
        sqlite3_bind_int64(statement, 1, second * 1024);
        sqlite3_bind_int64(statement, 2, second * 1024 + 1024);
        sqlite3_bind_int64(statement, 3, ((second >> 10) + 1) << 20);
        QStringList found;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
            found << (sqlite3_column_type(statement, 1) == SQLITE_NULL
                    ? text
                    : lineWithBox(text,
                        QRect(sqlite3_column_int(statement, 1), sqlite3_column_int(statement, 2),
                            sqlite3_column_int(statement, 3), sqlite3_column_int(statement, 4))));
        }
        if (rc == SQLITE_DONE && !found.isEmpty())
            lines.insert(second, found);
    }
    return lines;
}

bool storeReadsWhole(const QString &path)
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const SqliteConnection db(raw);
    return sqlite3_exec(raw,
               "SELECT count(*), sum(length(text)) FROM line; SELECT count(*) FROM line_run; "
               "SELECT count(*), sum(length(block)) FROM line_index_data; "
               "SELECT count(*) FROM line_run INDEXED BY line_run_by_end WHERE last_id > -4611686018427387904; "
               "SELECT count(*) FROM line_run INDEXED BY line_run_by_line WHERE line_id > -4611686018427387904; "
               "SELECT count(*) FROM line INDEXED BY line_by_hash WHERE hash >= -9223372036854775807; "
               "SELECT count(*) FROM slice; SELECT count(uri) FROM "
               "screenshot; SELECT count(*), sum(length(title)) FROM capture_window",
               nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

// Overwrites the first pages of a store, its schema with them: not a database any more.
void damageFirstPages(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.write(QByteArray(3 * 4096, '\x5a')) == 3 * 4096);
}

// Seconds and locations of every capture of a store, oldest first, with whether each
// waits for its text.
struct StoredCapture
{
    qint64 second = 0;
    QString location;
    bool waiting = false;
    int monitor = 1;
    friend bool operator==(const StoredCapture &, const StoredCapture &) = default;
};

QList<StoredCapture> capturesOfStore(const QString &path)
{
    QList<StoredCapture> captures;
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const SqliteConnection db(raw);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(raw,
        "SELECT s.timestamp, sc.uri, w.slice_id IS NOT NULL, s.monitor FROM slice s JOIN screenshot sc ON sc.slice_id "
        "= s.id "
        "LEFT JOIN waiting_capture w ON w.slice_id = s.id ORDER BY s.id",
        -1, &statement, nullptr);
    const SqliteStatement owned(statement);
    while (sqlite3_step(statement) == SQLITE_ROW)
        captures << StoredCapture {sqlite3_column_int64(statement, 0),
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 1))),
            sqlite3_column_int(statement, 2) != 0, sqlite3_column_int(statement, 3)};
    return captures;
}

QStringList listed(const QString &path, const char *sql)
{
    QStringList values;
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const SqliteConnection db(raw);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
    const SqliteStatement owned(statement);
    while (sqlite3_step(statement) == SQLITE_ROW)
        values << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
    return values;
}

// A segment as archives made before segments named their captures: the same frames
// without the metadata.
void stripSegmentMetadata(const QString &path)
{
    const QString stripped = path + QStringLiteral(".stripped.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-map_metadata"),
            QStringLiteral("-1"), QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-tag:v"),
            QStringLiteral("hvc1"), stripped});
    QVERIFY(ffmpeg.waitForFinished(60000));
    QVERIFY2(ffmpeg.exitCode() == 0, ffmpeg.readAllStandardError().constData());
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::rename(stripped, path));
}

} // namespace

class TestStoreRebuild : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;
    QString m_store;
    QString m_captures;
    QStringList m_files; // file names of every capture file

    // A store of `storedCaptures` captures a second apart (two lines each, one of them
    // long, so that the tables span many pages), each with its file, and a few capture
    // files the store never heard of (saved while it failed).
    void makeRecord()
    {
        QDir(m_env.dataDir()).removeRecursively();
        m_captures = m_env.dataDir() + QStringLiteral("/captures");
        m_store = m_env.dataDir() + QStringLiteral("/Glintmere.sqlite");
        QVERIFY(QDir().mkpath(m_captures));
        m_files.clear();
        QList<CaptureRecord> records;
        for (int i = 0; i < storedCaptures; ++i) {
            const qint64 second = firstSecond + i;
            const QString name = QStringLiteral("%1_1.jpg").arg(second);
            touch(m_captures + QLatin1Char('/') + name);
            m_files << name;
            records << CaptureRecord {QUrl::fromLocalFile(m_captures + QLatin1Char('/') + name), second,
                {QStringLiteral("Capture %1 of the morning").arg(i),
                    QStringLiteral("a longer recognised line that fills the pages, number %1 ").arg(i).repeated(4)},
                // The first line's place on the picture is known, the second's not.
                {QRect(12, 30 + i % 500, 420, 28), QRect()}};
            // The window in front, of two apps, and unknown for a third of the captures.
            if (i % 3 != 2)
                records.last().window = {i % 3 ? QStringLiteral("Navigator") : QStringLiteral("xterm"),
                    i % 3 ? QStringLiteral("firefox") : QStringLiteral("XTerm"), QStringLiteral("window %1").arg(i)};
        }
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("%1_1.jpg").arg(firstSecond + storedCaptures + 10 + i);
            touch(m_captures + QLatin1Char('/') + name);
            m_files << name;
        }
        auto db = Database::open(m_store);
        QVERIFY(db);
        QVERIFY(db.value()->writeCaptures(records));
    }

    QHash<QString, QStringList> linesByFile(const QString &path)
    {
        auto db = Database::open(path);
        if (!db)
            return {};
        QHash<QString, QStringList> lines;
        const auto slices = db.value()->slicesInSeconds(firstSecond - 10, firstSecond + storedCaptures + 100);
        for (const SlicePtr &slice : slices.value()) {
            const QString name = slice->screenshot()->uri->fileName();
            if (lines.contains(name))
                lines[name] << QStringLiteral("<a second row for this file>");
            QStringList &ofFile = lines[name];
            for (const TagLine &line : db.value()->tagLines(slice->objectId).value())
                ofFile << (line.box ? lineWithBox(line.text, *line.box) : line.text);
        }
        return lines;
    }

    // Captures every 5 s across a local hour's end, of each of `monitors` monitors, the
    // older ones archived into segments (one an hour and a monitor), then more
    // captured as JPEG files. Returns the captures as the store holds them.
    QList<StoredCapture> makeArchivedRecord(int archived, int recent, int monitors = 1)
    {
        QDir(m_env.dataDir()).removeRecursively();
        m_captures = m_env.dataDir() + QStringLiteral("/captures");
        m_store = m_env.dataDir() + QStringLiteral("/Glintmere.sqlite");
        if (!QDir().mkpath(m_captures))
            return {};
        const qint64 start = QDateTime(QDate(2026, 3, 2), QTime(9, 59, 30)).toSecsSinceEpoch();
        const auto write = [&](int from, int to) {
            QList<CaptureRecord> records;
            for (int i = from; i < to; ++i) {
                for (int monitor = 1; monitor <= monitors; ++monitor) {
                    const qint64 second = start + 5 * i;
                    const QString file = m_captures + QStringLiteral("/%1_%2.jpg").arg(second).arg(monitor);
                    const QString text = QStringLiteral("Quay %1 timetable").arg(i + 100 * (monitor - 1));
                    QFile jpeg(file);
                    if (!jpeg.open(QIODevice::WriteOnly)
                        || !jpeg.write(textJpeg({text}, {QSize(320, 96), 24, 10, 50, 40})))
                        return false;
                    records << CaptureRecord {QUrl::fromLocalFile(file), second, {text}};
                    records.last().monitor = monitor;
                }
            }
            auto db = Database::open(m_store);
            return db && db.value()->writeCaptures(records);
        };
        if (!write(0, archived))
            return {};
        {
            auto db = Database::open(m_store);
            if (!db)
                return {};
            ArchiveOptions options;
            options.beforeSecond = start + 5 * archived;
            options.encoding.preset = QStringLiteral("ultrafast");
            const auto done = archiveCaptures(db.value()->nativeHandle(), db.value()->locations(), options);
            if (!done || done->archived != archived * monitors)
                return {};
        }
        if (!write(archived, archived + recent))
            return {};
        return capturesOfStore(m_store);
    }

    static QList<qint64> secondsOf(const QList<StoredCapture> &captures)
    {
        QList<qint64> seconds;
        for (const StoredCapture &capture : captures)
            seconds << capture.second;
        return seconds;
    }

private slots:
    // The frames of the archive come back with the capture files, each at its own
    // second and waiting for its text, also when the store is lost whole; a segment
    // written before segments named their captures gives its frames all the same, its
    // first at the second its name gives and the others in order after it.
    void archivedCapturesComeBack_data()
    {
        QTest::addColumn<bool>("segmentsNameCaptures");
        QTest::newRow("segments that name their captures") << true;
        QTest::newRow("older segments") << false;
    }
    void archivedCapturesComeBack()
    {
        QFETCH(bool, segmentsNameCaptures);
        const QList<StoredCapture> before = makeArchivedRecord(10, 3);
        QCOMPARE(before.size(), 13);
        const QString archiveDir = m_env.dataDir() + QStringLiteral("/archive");
        const QStringList segments = QDir(archiveDir).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
        QCOMPARE(segments.size(), 2); // the captures of 09:59 and of 10:00
        if (!segmentsNameCaptures) {
            for (const QString &segment : segments)
                stripSegmentMetadata(archiveDir + QLatin1Char('/') + segment);
        }
        damageFirstPages(m_store);

        const auto report = rebuildStore(m_store, m_captures, [](const QString &) {});
        QVERIFY2(report, qPrintable(report.error()));
        QCOMPARE(report->fromFiles, 3);
        QCOMPARE(report->fromArchive, 10);
        QCOMPARE(report->stored, 13);
        const QList<StoredCapture> after = capturesOfStore(m_store);
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < after.size(); ++i) {
            // Archived frames keep their segment and place; all wait for their text.
            QCOMPARE(after[i].location, before[i].location);
            QVERIFY(after[i].waiting);
        }
        if (segmentsNameCaptures) {
            QCOMPARE(secondsOf(after), secondsOf(before));
        } else {
            // Each segment's first capture at its own second, the rest guessed in order,
            // within the hour of its segment.
            QCOMPARE(after[0].second, before[0].second);
            QCOMPARE(after[6].second, before[6].second);
            for (qsizetype i = 1; i < 10; ++i)
                QVERIFY(after[i].second > after[i - 1].second);
            QVERIFY(after[5].second < before[6].second);
        }

        // The rebuilt store reads every archived picture.
        auto db = Database::open(m_store);
        QVERIFY2(db, qPrintable(db.error()));
        CaptureDecoder decoder;
        for (const StoredCapture &capture : after)
            QVERIFY(decoder.decode(db.value()->locations().resolved(capture.location)));
    }

    // A record of two monitors archived: each archived frame comes back as a capture of
    // its own monitor, from the rows that name it, from the ids its segment names, or
    // (older segments) from its segment alone; the rows' monitors stand also for a
    // segment whose name says none (one written before monitors had their own). A JPEG
    // a kill left of one monitor's archived capture stands for that capture only, not
    // for the other monitor's.
    void archivedMonitorsComeBack_data()
    {
        QTest::addColumn<bool>("storeLost");
        QTest::addColumn<bool>("segmentsNameCaptures");
        QTest::addColumn<bool>("jpegLeft");
        QTest::addColumn<bool>("namesWithoutMonitor");
        QTest::newRow("damaged store") << false << true << false << false;
        QTest::newRow("store lost") << true << true << false << false;
        QTest::newRow("store lost, a JPEG left") << true << true << true << false;
        QTest::newRow("store lost, older segments") << true << false << false << false;
        QTest::newRow("rows kept, names without the monitor") << false << true << false << true;
    }
    void archivedMonitorsComeBack()
    {
        QFETCH(bool, storeLost);
        QFETCH(bool, segmentsNameCaptures);
        QFETCH(bool, jpegLeft);
        QFETCH(bool, namesWithoutMonitor);
        QList<StoredCapture> before = makeArchivedRecord(10, 2, 2);
        QCOMPARE(before.size(), 24);
        const QString archiveDir = m_env.dataDir() + QStringLiteral("/archive");
        const QStringList segments = QDir(archiveDir).entryList({QStringLiteral("*.mp4")}, QDir::Files, QDir::Name);
        QCOMPARE(segments.size(), 4); // 09:59 and 10:00, of each monitor
        if (!segmentsNameCaptures) {
            for (const QString &segment : segments)
                stripSegmentMetadata(archiveDir + QLatin1Char('/') + segment);
        }
        if (namesWithoutMonitor) {
            for (const QString &segment : segments) {
                const QString older = QString(segment).replace(QStringLiteral("_m2.mp4"), QStringLiteral(".mp4"));
                QVERIFY(segment == older || QFile::rename(archiveDir + '/' + segment, archiveDir + '/' + older));
            }
            QVERIFY(sqlite3_exec(Database::open(m_store).value()->nativeHandle(),
                        "UPDATE screenshot SET uri = replace(uri, '_m2.mp4', '.mp4')", nullptr, nullptr, nullptr)
                == SQLITE_OK);
            for (StoredCapture &capture : before)
                capture.location.replace(QStringLiteral("_m2.mp4"), QStringLiteral(".mp4"));
            QCOMPARE(capturesOfStore(m_store), before);
        } else if (storeLost) {
            QVERIFY(QFile::remove(m_store));
        } else {
            damageFirstPages(m_store);
        }
        if (jpegLeft) {
            QCOMPARE(before[4].monitor, 1);
            const QString name = QStringLiteral("%1_1.jpg").arg(before[4].second);
            touch(m_captures + QLatin1Char('/') + name);
            before[4].location = name;
        }

        const auto report = rebuildStore(m_store, m_captures, [](const QString &) {});
        QVERIFY2(report, qPrintable(report.error()));
        QCOMPARE(report->stored, 24);
        const QList<StoredCapture> after = capturesOfStore(m_store);
        const auto placed = [&](const QList<StoredCapture> &captures) {
            QStringList where;
            for (const StoredCapture &capture : captures) {
                where << QStringLiteral("%1 of monitor %2%3")
                             .arg(capture.location)
                             .arg(capture.monitor)
                             .arg(segmentsNameCaptures ? QStringLiteral(" at %1").arg(capture.second) : QString());
            }
            where.sort();
            return where;
        };
        QCOMPARE(placed(after), placed(before));
    }

    // What a deletion had begun is not undone by a rebuild: a deleted capture whose frame
    // still waits in its segment, and one whose file a kill left, stay deleted, and their
    // pixels stay listed to go.
    void deletedCapturesStayDeleted()
    {
        const QList<StoredCapture> before = makeArchivedRecord(10, 3);
        QCOMPARE(before.size(), 13);
        const StoredCapture archived = before[2];
        const StoredCapture recent = before[11];
        const QString recentFile = m_captures + QLatin1Char('/') + recent.location;
        QByteArray recentBytes;
        {
            QFile file(recentFile);
            QVERIFY(file.open(QIODevice::ReadOnly));
            recentBytes = file.readAll();
        }
        {
            auto db = Database::open(m_store);
            QVERIFY(db);
            QVERIFY(db.value()->removeCapturesInSeconds(archived.second, archived.second));
            QVERIFY(db.value()->removeCapturesInSeconds(recent.second, recent.second));
            // A kill between the rows and the file: the file is back, still listed.
            QFile file(recentFile);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(recentBytes);
            file.close();
            QVERIFY(sqlite3_exec(db.value()->nativeHandle(),
                        QStringLiteral("INSERT INTO removed_file (path) VALUES ('%1')").arg(recentFile).toUtf8(),
                        nullptr, nullptr, nullptr)
                == SQLITE_OK);
        }
        const QString segment = *CaptureLocations::segmentNameOf(archived.location);
        QCOMPARE(listed(m_store, "SELECT name FROM segment_rewrite"), QStringList {segment});

        const auto report = rebuildStore(m_store, m_captures, [](const QString &) {});
        QVERIFY2(report, qPrintable(report.error()));
        QList<StoredCapture> expected = before;
        expected.removeAll(archived);
        expected.removeAll(recent);
        const QList<StoredCapture> after = capturesOfStore(m_store);
        QCOMPARE(secondsOf(after), secondsOf(expected));
        QCOMPARE(listed(m_store, "SELECT name FROM segment_rewrite"), QStringList {segment});
        QCOMPARE(listed(m_store, "SELECT path FROM removed_file"), QStringList {recentFile});
        auto db = Database::open(m_store);
        QVERIFY(db);
        QVERIFY(db.value()->finishInterruptedRemovals()); // what opening the store for the program does
        QVERIFY(!QFile::exists(recentFile));
    }

    // A segment encoded again without a deleted capture, its old file left by a kill
    // before it went, and the store lost: the old segment's frames do not come back,
    // the deleted capture with them.
    void aReplacedSegmentStaysReplaced()
    {
        const QList<StoredCapture> before = makeArchivedRecord(10, 3);
        QCOMPARE(before.size(), 13);
        const StoredCapture deleted = before[2];
        const QString segment
            = m_env.dataDir() + QStringLiteral("/archive/") + *CaptureLocations::segmentNameOf(deleted.location);
        const QString kept = segment + QStringLiteral(".kept");
        {
            auto db = Database::open(m_store);
            QVERIFY(db);
            QVERIFY(db.value()->removeCapturesInSeconds(deleted.second, deleted.second));
            QVERIFY(QFile::copy(segment, kept));
            ArchiveOptions options;
            options.encoding.preset = QStringLiteral("ultrafast");
            const auto rewritten = rewriteSegments(db.value()->nativeHandle(), db.value()->locations(), options);
            QVERIFY(rewritten && rewritten->rewritten == 1);
        }
        QVERIFY(!QFile::exists(segment));
        QVERIFY(QFile::rename(kept, segment));
        damageFirstPages(m_store);

        const auto report = rebuildStore(m_store, m_captures, [](const QString &) {});
        QVERIFY2(report, qPrintable(report.error()));
        QList<StoredCapture> expected = before;
        expected.removeAll(deleted);
        const QList<StoredCapture> after = capturesOfStore(m_store);
        QCOMPARE(secondsOf(after), secondsOf(expected));
        for (const StoredCapture &capture : after)
            QVERIFY2(!segment.endsWith(CaptureLocations::segmentNameOf(capture.location).value_or(QStringLiteral("-"))),
                qPrintable(capture.location));
    }

    void everyFileAndEveryReadableLineComeBack_data()
    {
        QTest::addColumn<QList<int>>("damaged"); // pages, as shares of the file
        QTest::newRow("three pages") << QList<int> {26, 50, 75};
        QTest::newRow("a run of pages") << QList<int> {40, 41, 42, 43, 44, 45};
        QTest::newRow("scattered") << QList<int> {5, 15, 25, 35, 50, 65, 75, 90, 97};
    }
    void everyFileAndEveryReadableLineComeBack()
    {
        QFETCH(QList<int>, damaged);
        makeRecord();
        damagePages(m_store, damaged);
        QVERIFY2(!storeReadsWhole(m_store), "the damage must reach rows");
        const QHash<qint64, QStringList> readable = readableLines(m_store, firstSecond, firstSecond + storedCaptures);
        // A damaged page of the runs' index costs the reader through it a stretch of seconds
        // (an inner page, most of them).
        QVERIFY2(readable.size() > storedCaptures / 5, qPrintable(QString::number(readable.size())));
        const QByteArray damagedHash = fileHash(m_store);

        QStringList progress;
        const auto report = rebuildStore(m_store, m_captures, [&](const QString &line) { progress << line; });
        QVERIFY2(report, qPrintable(report.error()));

        // The damaged store is kept aside, byte for byte.
        QVERIFY(report->keptAs.startsWith(m_env.dataDir() + QStringLiteral("/Glintmere.before-rebuild-")));
        QCOMPARE(fileHash(report->keptAs), damagedHash);
        QVERIFY(progress.contains(QStringLiteral("The old store is kept as ") + report->keptAs));
        QVERIFY(progress.last().startsWith(QStringLiteral("Rebuilt the store: ")));

        const QHash<QString, QStringList> rebuilt = linesByFile(m_store);
        QStringList back = rebuilt.keys();
        back.sort();
        QStringList files = m_files;
        files.sort();
        QCOMPARE(back, files); // every capture file, each in one row
        for (auto it = readable.cbegin(); it != readable.cend(); ++it) {
            const QString name = QStringLiteral("%1_1.jpg").arg(it.key());
            QCOMPARE(rebuilt.value(name), it.value());
        }
        QVERIFY(report->salvagedTags >= readable.size());
        QCOMPARE(report->stored, qsizetype(m_files.size()));
        QVERIFY(report->fromFiles >= 5);

        // The windows read back are each capture's own; where a row was lost, none.
        auto db = Database::open(m_store);
        QVERIFY2(db, qPrintable(db.error()));
        int windowsBack = 0;
        for (const SliceRow &row : db.value()->slicesPage({}, std::nullopt, 100000).value()) {
            const qint64 i = row.timestamp - firstSecond;
            if (!row.window.isKnown() || i >= storedCaptures)
                continue;
            QVERIFY(i % 3 != 2);
            QCOMPARE(row.window.title, QStringLiteral("window %1").arg(i));
            if (!row.window.appClass.isEmpty())
                QCOMPARE(row.window.appClass, i % 3 ? QStringLiteral("firefox") : QStringLiteral("XTerm"));
            ++windowsBack;
        }
        QVERIFY(windowsBack > storedCaptures / 3);
    }

    // With several monitors a second has a file of each: every one comes back as the
    // capture of its monitor, from the store's rows or from the files alone.
    void everyMonitorsCapturesComeBack_data()
    {
        QTest::addColumn<bool>("storeLost");
        QTest::newRow("rows kept") << false;
        QTest::newRow("files only") << true;
    }
    void everyMonitorsCapturesComeBack()
    {
        QFETCH(bool, storeLost);
        QDir(m_env.dataDir()).removeRecursively();
        m_captures = m_env.dataDir() + QStringLiteral("/captures");
        m_store = m_env.dataDir() + QStringLiteral("/Glintmere.sqlite");
        QVERIFY(QDir().mkpath(m_captures));
        QList<CaptureRecord> records;
        QHash<QString, int> monitorOfFile;
        for (int i = 0; i < 6; ++i) {
            for (const int monitor : {1, 2, 3}) {
                const qint64 second = firstSecond + 5 * i;
                const QString name = QStringLiteral("%1_%2.jpg").arg(second).arg(monitor);
                touch(m_captures + QLatin1Char('/') + name);
                monitorOfFile.insert(name, monitor);
                records << CaptureRecord {QUrl::fromLocalFile(m_captures + QLatin1Char('/') + name), second,
                    {QStringLiteral("Monitor %1 at %2").arg(monitor).arg(i)}};
                records.last().monitor = monitor;
            }
        }
        {
            auto db = Database::open(m_store);
            QVERIFY(db);
            QVERIFY(db.value()->writeCaptures(records));
        }
        if (storeLost)
            QVERIFY(QFile::remove(m_store));

        const auto report = rebuildStore(m_store, m_captures, [](const QString &) {});
        QVERIFY2(report, qPrintable(report.error()));
        QCOMPARE(report->stored, records.size());
        auto db = Database::open(m_store);
        QVERIFY2(db, qPrintable(db.error()));
        QHash<QString, int> monitorBack;
        for (const SliceRow &row : db.value()->slicesPage({}, std::nullopt, 1000).value()) {
            QVERIFY2(!monitorBack.contains(row.uri.fileName()), qPrintable(row.uri.fileName()));
            monitorBack.insert(row.uri.fileName(), row.monitor);
            if (!storeLost)
                QCOMPARE(db.value()->tagLines(row.id).value().value(0).text,
                    QStringLiteral("Monitor %1 at %2").arg(row.monitor).arg((row.timestamp - firstSecond) / 5));
        }
        QCOMPARE(monitorBack, monitorOfFile);
    }

    // A store that is not a database at all: every file comes back, without text.
    void aFileThatIsNoStoreGivesTheFiles()
    {
        makeRecord();
        QFile store(m_store);
        QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        store.write(QByteArray("plain text, not a store\n").repeated(200));
        store.close();
        const QByteArray before = fileHash(m_store);
        const auto report = rebuildStore(m_store, m_captures, [](const QString &) {});
        QVERIFY2(report, qPrintable(report.error()));
        QCOMPARE(fileHash(report->keptAs), before);
        QCOMPARE(report->salvaged, 0);
        QCOMPARE(report->fromFiles, qsizetype(m_files.size()));
        QCOMPARE(linesByFile(m_store).size(), m_files.size());
        // Captures known only by their files wait for the recognition queue.
        auto db = Database::open(m_store);
        QVERIFY2(db, qPrintable(db.error()));
        const auto waiting = db.value()->waitingCaptures(m_files.size() + 1);
        QVERIFY2(waiting, qPrintable(waiting.error()));
        QCOMPARE(waiting->size(), m_files.size());
    }

    // The command: progress lines, the kept store named, and a store that works again.
    void theCommandRebuildsAndTheWindowLockStopsIt()
    {
        makeRecord();
        damagePages(m_store, {30, 55, 80});
        QProcess glintmere;
        glintmere.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        const QString binary = glintmereProgram();
        glintmere.start(binary, {QStringLiteral("rebuild")});
        QVERIFY(glintmere.waitForFinished(120000));
        const QString output = QString::fromUtf8(glintmere.readAllStandardOutput());
        QVERIFY2(glintmere.exitCode() == 0, qPrintable(output + glintmere.readAllStandardError()));
        QVERIFY2(output.contains(QStringLiteral("The old store is kept as ") + m_env.dataDir()
                     + QStringLiteral("/Glintmere.before-rebuild-")),
            qPrintable(output));
        QVERIFY(output.contains(QStringLiteral("Writing captures: ")));

        glintmere.start(binary, {QStringLiteral("search"), QStringLiteral("of the morning")});
        QVERIFY(glintmere.waitForFinished(60000));
        QCOMPARE(glintmere.exitCode(), 0);
        QVERIFY(glintmere.readAllStandardOutput().count('\n') > storedCaptures / 2);

        // While a window has the store, it is not replaced under it.
        const auto window = WindowInstance::claim();
        QVERIFY(window);
        const QByteArray before = fileHash(m_store);
        glintmere.start(binary, {QStringLiteral("rebuild")});
        QVERIFY(glintmere.waitForFinished(60000));
        QCOMPARE(glintmere.exitCode(), 1);
        const QString refusal = QString::fromUtf8(glintmere.readAllStandardError());
        QVERIFY2(refusal.contains(QStringLiteral("Glintmere is already running"))
                && refusal.contains(QStringLiteral("quit it first")),
            qPrintable(refusal));
        QCOMPARE(fileHash(m_store), before);
    }
};

QTEST_MAIN(TestStoreRebuild)
#include "tst_storerebuild.moc"
