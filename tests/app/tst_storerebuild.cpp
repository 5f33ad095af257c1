// A real store with its capture files, pages of it overwritten with garbage, rebuilt:
// every capture file is back, and every line the damaged store can still give.
#include "ProgramUnderTest.h"
#include "TestEnvironment.h"

#include "app/StoreRebuild.h"
#include "app/WindowInstance.h"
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
        sqlite3_prepare_v2(raw, "SELECT text FROM tag WHERE slice_id >= ?1 AND slice_id < ?2 ORDER BY ordinal", -1,
            &statement, nullptr);
        const SqliteStatement owned(statement);
        sqlite3_bind_int64(statement, 1, second * 1024);
        sqlite3_bind_int64(statement, 2, second * 1024 + 1024);
        QStringList found;
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW)
            found << QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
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
               "SELECT count(*), sum(length(text)) FROM tag; SELECT count(*) FROM slice; SELECT count(uri) FROM "
               "screenshot",
               nullptr, nullptr, nullptr)
        == SQLITE_OK;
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
                    QStringLiteral("a longer recognised line that fills the pages, number %1 ").arg(i).repeated(4)}};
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
            lines[name] += db.value()->tagTexts(slice->objectId).value();
        }
        return lines;
    }

private slots:
    void everyFileAndEveryReadableLineComeBack_data()
    {
        QTest::addColumn<QList<int>>("damaged"); // pages, as shares of the file
        QTest::newRow("three pages") << QList<int> {20, 50, 80};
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
        QVERIFY(readable.size() > storedCaptures / 2);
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

QTEST_GUILESS_MAIN(TestStoreRebuild)
#include "tst_storerebuild.moc"
