// A store of the layout before lines were kept once is moved to it on open, in one
// transaction: every capture reads the same lines and searches find the same captures;
// a kill, a full disk or a damaged old store leave the old store as it was.
#include "DamagedStore.h"
#include "OldLayoutStore.h"
#include "StoreFixture.h"
#include "TmpfsMount.h"
#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/StoreSalvage.h"
#include "store/StoreSchema.h"

#include <QCryptographicHash>
#include <QtTest>

#include <sys/wait.h>
#include <unistd.h>

using namespace glintmere;

namespace {

constexpr qint64 start = 1780304400; // 2026-06-01 09:00:00 UTC

// Captures 5 s apart whose lines stay for a while and change, as a screen's do; a few
// without text.
QList<OldLayoutStore::Capture> session(int count)
{
    QList<OldLayoutStore::Capture> captures;
    for (int i = 0; i < count; ++i) {
        OldLayoutStore::Capture capture {start + 5 * i, {}};
        if (i % 17 != 16) {
            capture.lines << TextLine {QStringLiteral("Inbox (%1)").arg(i / 7), QRect(4, 8, 120, 16)};
            capture.lines << TextLine {QStringLiteral("Café menu"), QRect(4, 30, 200, 16)};
            capture.lines << TextLine {QStringLiteral("line %1 of a longer document, read now").arg(i / 3), QRect()};
            capture.lines << TextLine {QStringLiteral("Café menu"), QRect(4, 300, 200, 16)};
        }
        captures << capture;
    }
    return captures;
}

qint64 intValue(const QString &path, const char *sql)
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteConnection db(raw);
    sqlite3_stmt *statement = nullptr;
    sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
    SqliteStatement owned(statement);
    return sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
}

QByteArray fileHash(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                                          : QByteArray();
}

QList<TagLine> tagLinesOf(const OldLayoutStore::Capture &capture)
{
    QList<TagLine> lines;
    for (const TextLine &line : capture.lines)
        lines << TagLine {line.text, line.box.isEmpty() ? std::nullopt : std::optional<QRect>(line.box)};
    return lines;
}

} // namespace

class TestMigration : public QObject
{
    Q_OBJECT

private slots:
    void everyLineAndSearchSurvives()
    {
        StoreFixture fixture;
        const auto captures = session(700);
        QCOMPARE(OldLayoutStore::write(fixture.path(), captures), QString());

        QList<std::pair<qint64, qint64>> heard;
        auto opened = Database::open(fixture.path(), StoreAccess::ReadWrite, [&](qint64 done, qint64 total) {
            heard.append({done, total});
        });
        QVERIFY2(opened, qPrintable(opened.error()));
        const auto &db = opened.value();
        QCOMPARE(intValue(fixture.path(), "PRAGMA user_version"), qint64(currentSchemaVersion));
        QCOMPARE(intValue(fixture.path(), "SELECT count(*) FROM sqlite_schema WHERE name IN ('tag', 'slice_text')"), 0);
        // Progress that only grows, up to every capture.
        QVERIFY(!heard.isEmpty());
        QCOMPARE(heard.last(), (std::pair<qint64, qint64>(700, 700)));
        for (qsizetype i = 1; i < heard.size(); ++i)
            QVERIFY(heard[i].first >= heard[i - 1].first);

        for (qsizetype i = 0; i < captures.size(); ++i) {
            const qint64 id = captureids::firstIdOfSecond(captures[i].second);
            QCOMPARE(db->tagLines(id).value(), tagLinesOf(captures[i]));
        }
        // The distinct lines once: far fewer rows than lines.
        QVERIFY(intValue(fixture.path(), "SELECT count(*) FROM line") < 400);
        const struct
        {
            const char *text;
            int found;
        } searches[] = {{"cafe", 700 - 41}, {"INBOX (3)", 7}, {"line 20 of", 3}, {"é", 700 - 41}, {"zz", 0}};
        for (const auto &search : searches) {
            qint64 counted = 0;
            for (const DayRow &day :
                db->daysPage(SearchQuery(QString::fromUtf8(search.text)), std::nullopt, 10).value())
                counted += day.count;
            QCOMPARE(counted, qint64(search.found));
        }
        const auto newest = db->slicesPage(SearchQuery(QStringLiteral("inbox (99)")), std::nullopt, 3).value();
        QCOMPARE(newest.size(), 3);
        QCOMPARE(newest[0].timestamp, start + 5 * 699);
        // Saves go on from the migrated runs.
        QVERIFY(db->writeCaptures({StoreFixture::capture(start + 5 * 700, {"Inbox (99)", "Café menu"})}));
        QCOMPARE(db->slicesPage(SearchQuery(QStringLiteral("inbox (99)")), std::nullopt, 10)->size(), 7);
    }

    // Killed halfway: the old store is whole, and the next open migrates it.
    void aKillLeavesTheOldStore()
    {
        StoreFixture fixture;
        QCOMPARE(OldLayoutStore::write(fixture.path(), session(600)), QString());
        const qint64 tags = intValue(fixture.path(), "SELECT count(*) FROM tag");
        const pid_t child = fork();
        if (child == 0) {
            auto opened = Database::open(fixture.path(), StoreAccess::ReadWrite, [](qint64 done, qint64 total) {
                if (done >= total / 2)
                    _exit(9);
            });
            _exit(0);
        }
        int status = 0;
        QCOMPARE(waitpid(child, &status, 0), child);
        QCOMPARE(WEXITSTATUS(status), 9);
        QCOMPARE(intValue(fixture.path(), "PRAGMA user_version"), qint64(5));
        QCOMPARE(intValue(fixture.path(), "SELECT count(*) FROM tag"), tags);
        auto reopened = fixture.open();
        QCOMPARE(reopened->slicesPage(SearchQuery(QStringLiteral("café")), std::nullopt, 1000)->size(), 600 - 35);
    }

    void aFullDiskLeavesTheOldStore()
    {
        const QTemporaryDir dir;
        const QString disk = dir.filePath(QStringLiteral("disk"));
        QVERIFY(QDir().mkpath(disk));
        const QString path = disk + QStringLiteral("/Glintmere.sqlite");
        QTemporaryDir staging;
        const QString made = staging.filePath(QStringLiteral("Glintmere.sqlite"));
        QCOMPARE(OldLayoutStore::write(made, session(3000)), QString());
        QVERIFY(Database::open(made, StoreAccess::ReadOnly).error().contains("schema version"));
        const qint64 size = QFileInfo(made).size();
        // Room for the old store and a little more: not for the new tables beside it.
        TmpfsMount mount(disk, QByteArray::number(size + 96 * 1024).constData());
        if (!mount.isMounted())
            QSKIP(qPrintable(
                QStringLiteral("cannot mount a tmpfs here (%1); run as root to test a full disk").arg(mount.error())));
        QVERIFY(QFile::copy(made, path));
        const QByteArray before = fileHash(path);
        const auto opened = Database::open(path);
        QVERIFY(!opened);
        QVERIFY2(opened.error().contains("disk is full") && opened.error().contains("left as it was"),
            qPrintable(opened.error()));
        QCOMPARE(fileHash(path), before);
        QCOMPARE(intValue(path, "PRAGMA user_version"), qint64(5));
    }

    // A damaged old store is not migrated: it says what could not be read and stays as
    // it was; the salvage of a rebuild still reads what it can.
    void aDamagedOldStoreSaysSoAndStays()
    {
        StoreFixture fixture;
        QCOMPARE(OldLayoutStore::write(fixture.path(), session(400)), QString());
        QCOMPARE(overwriteRootPage(fixture.path(), QStringLiteral("tag")), QString());
        const QByteArray before = fileHash(fixture.path());
        const auto opened = Database::open(fixture.path());
        QVERIFY(!opened);
        QVERIFY2(opened.error().contains("damaged") && opened.error().contains("lines could not be read"),
            qPrintable(opened.error()));
        QCOMPARE(fileHash(fixture.path()), before);
        const StoreSalvage salvage = salvageStore(fixture.path(), {});
        QCOMPARE(salvage.captures.size(), 400);
        QVERIFY(!salvage.complete);
    }
};

QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
