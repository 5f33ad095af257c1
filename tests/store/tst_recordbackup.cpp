// A backup of a record while it changes: captures saved and deleted under it, files
// missing, links of unchanged screens, an archived capture, and the ways it must
// refuse or fail leaving nothing behind.
#include "StoreFixture.h"

#include "store/CaptureArchive.h"
#include "store/CaptureLocations.h"
#include "store/RecordBackup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace glintmere;

namespace {

constexpr qint64 firstSecond = 1767225600; // 2026-01-01 00:00:00 UTC

QString captureName(qint64 second)
{
    return QStringLiteral("%1_1.jpg").arg(second);
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

mode_t modeOf(const QString &path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 07777;
}

std::pair<dev_t, ino_t> inodeOf(const QString &path)
{
    struct stat info = {};
    ::stat(QFile::encodeName(path).constData(), &info);
    return {info.st_dev, info.st_ino};
}

// Every capture of a store, newest first, with its lines.
QMap<qint64, QStringList> capturesWithText(Database &db)
{
    QMap<qint64, QStringList> captures;
    std::optional<SliceKey> after;
    for (;;) {
        const auto page = db.slicesPage(QString(), after, 200);
        if (!page || page->isEmpty())
            break;
        for (const SliceRow &row : page.value())
            captures.insert(row.id, db.tagTexts(row.id).value());
        after = page->last().key();
    }
    return captures;
}

QString integrityOf(Database &db)
{
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(db.nativeHandle(), "PRAGMA integrity_check", -1, &raw, nullptr);
    SqliteStatement statement(raw);
    return sqlite3_step(statement.get()) == SQLITE_ROW
        ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)))
        : QStringLiteral("no answer");
}

// Hidden partial folders a backup leaves beside or inside its target.
QStringList partialFolders(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral(".*partial*")}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

class TestRecordBackup : public QObject
{
    Q_OBJECT

    std::unique_ptr<StoreFixture> m_record;
    std::unique_ptr<QTemporaryDir> m_backups;
    std::unique_ptr<QTemporaryDir> m_elsewhere;

    QString capturesDir() const { return m_record->dir() + QStringLiteral("/captures"); }
    QString archiveDir() const { return m_record->dir() + QStringLiteral("/archive"); }

    // A capture with its file, as the engine leaves it.
    CaptureRecord captureWithFile(Database &db, qint64 second, const QStringList &tags, const QByteArray &bytes = {})
    {
        const QString file = capturesDir() + QLatin1Char('/') + captureName(second);
        if (!writeFile(file, bytes.isEmpty() ? QByteArray("jpeg of ") + QByteArray::number(second) : bytes))
            qFatal("cannot write %s", qPrintable(file));
        const CaptureRecord capture {QUrl::fromLocalFile(file), second, tags};
        if (!db.writeCaptures({capture}))
            qFatal("cannot save a capture");
        return capture;
    }

    // Ten captures, two of them hard links of the one before (an unchanged screen),
    // and one archived as a segment's frame.
    void fillRecord(Database &db)
    {
        for (int i = 0; i < 10; ++i)
            captureWithFile(db, firstSecond + i * 5, {QStringLiteral("line %1").arg(i), QStringLiteral("harbour")});
        for (const int i : {10, 11}) {
            const qint64 second = firstSecond + i * 5;
            const QString file = capturesDir() + QLatin1Char('/') + captureName(second);
            QVERIFY(
                ::link(
                    QFile::encodeName(capturesDir() + QLatin1Char('/') + captureName(firstSecond + 9 * 5)).constData(),
                    QFile::encodeName(file).constData())
                == 0);
            QVERIFY(db.writeCaptures({{QUrl::fromLocalFile(file), second, {QStringLiteral("unchanged")}}}));
        }
        // Stored by its whole path, as older versions did and as a file outside the
        // captures folder still is.
        const QString elsewhere = m_elsewhere->path();
        QVERIFY(writeFile(elsewhere + QLatin1Char('/') + captureName(firstSecond - 60), "older"));
        QVERIFY(db.writeCaptures({{QUrl::fromLocalFile(elsewhere + QLatin1Char('/') + captureName(firstSecond - 60)),
            firstSecond - 60, {QStringLiteral("whole path")}}}));
        QVERIFY(writeFile(archiveDir() + QStringLiteral("/segment.mp4"), "hevc frames"));
        QUrl frame = QUrl::fromLocalFile(archiveDir() + QStringLiteral("/segment.mp4"));
        frame.setFragment(QStringLiteral("frame=0"));
        QVERIFY(db.writeCaptures({{frame, firstSecond - 3600, {QStringLiteral("archived harbour")}}}));
    }

private slots:
    void init()
    {
        m_record = std::make_unique<StoreFixture>();
        m_backups = std::make_unique<QTemporaryDir>();
        m_elsewhere = std::make_unique<QTemporaryDir>();
        QVERIFY(QDir().mkpath(capturesDir()));
        QVERIFY(QDir().mkpath(archiveDir()));
    }

    void copyIsARecordOfItsOwn()
    {
        auto db = m_record->open();
        fillRecord(*db);
        const QString target = m_backups->filePath(QStringLiteral("new/Glintmere"));
        QStringList said;
        BackupOptions options;
        options.say = [&](const QString &line) { said << line; };
        const auto report = backupRecord(m_record->path(), target, options);
        QVERIFY2(report, qPrintable(report.error()));
        QCOMPARE(report->captures, 14);
        QCOMPARE(report->files, 14);
        QCOMPARE(report->linkedFiles, 2);
        QCOMPARE(report->storeCheck, QStringLiteral("ok"));
        QVERIFY(report->missingFiles.isEmpty());

        // The record, moved away, is not what the copy reads.
        const auto expected = capturesWithText(*db);
        db.reset();
        QVERIFY(QDir(m_record->dir()).removeRecursively());
        auto copy = Database::open(target + QStringLiteral("/Glintmere.sqlite"));
        QVERIFY2(copy, qPrintable(copy.error()));
        QCOMPARE(integrityOf(*copy.value()), QStringLiteral("ok"));
        QCOMPARE(capturesWithText(*copy.value()), expected);
        const CaptureLocations locations(target + QStringLiteral("/Glintmere.sqlite"));
        for (const qint64 id : expected.keys()) {
            const QUrl url = copy.value()->slice(id).value()->uri;
            const QString file = url.toLocalFile();
            QVERIFY2(file.startsWith(target + QLatin1Char('/')), qPrintable(url.toString()));
            QVERIFY2(QFileInfo(file).isFile(), qPrintable(file));
            QCOMPARE(modeOf(file), mode_t(0600));
        }
        const auto linked = [&](int i) {
            return inodeOf(locations.capturesDirectory() + QLatin1Char('/') + captureName(firstSecond + i * 5));
        };
        QCOMPARE(linked(10), linked(9));
        QCOMPARE(linked(11), linked(9));
        for (const QString &folder : {target, locations.capturesDirectory(), locations.archiveDirectory()})
            QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(target + QStringLiteral("/Glintmere.sqlite")), mode_t(0600));
        QVERIFY(partialFolders(QFileInfo(target).absolutePath()).isEmpty());
    }

    // Saves go on in another connection throughout; one capture is deleted once the
    // store is copied, before its file is; another's file was already missing from the
    // record. The copy holds the store as it was when the backup began, less the
    // capture deleted meanwhile, each capture with its file.
    void recordChangesDuringTheBackup()
    {
        auto db = m_record->open();
        fillRecord(*db);
        const qint64 deletedSecond = firstSecond + 8 * 5;
        const qint64 lostSecond = firstSecond + 7 * 5;
        QVERIFY(QFile::remove(capturesDir() + QLatin1Char('/') + captureName(lostSecond)));
        const auto before = capturesWithText(*db);

        std::atomic<bool> stop = false;
        std::atomic<int> savedMeanwhile = 0;
        std::thread writer([&] {
            auto saver = Database::open(m_record->path());
            for (qint64 second = firstSecond + 10'000; !stop; ++second) {
                const QString file = capturesDir() + QLatin1Char('/') + captureName(second);
                writeFile(file, QByteArray(4096, 'x'));
                if (saver && saver.value()->writeCaptures({{QUrl::fromLocalFile(file), second, {"later"}}}))
                    ++savedMeanwhile;
            }
        });
        BackupOptions options;
        int filesCopied = 0;
        options.atStep = [&](BackupStep step) {
            if (step == BackupStep::StoreCopied) {
                const qint64 id = db->slicesInSeconds(deletedSecond, deletedSecond).value().first()->objectId;
                QVERIFY(db->removeCapture(id));
            }
            // Slow enough for the writer to save captures while the files are copied.
            if (step == BackupStep::FileCopied && ++filesCopied < 4)
                QTest::qWait(50);
        };
        const QString target = m_backups->filePath(QStringLiteral("copy"));
        const auto report = backupRecord(m_record->path(), target, options);
        stop = true;
        writer.join();
        QVERIFY2(report, qPrintable(report.error()));
        QVERIFY(savedMeanwhile > 0);
        QCOMPARE(report->deletedMeanwhile, 1);
        QCOMPARE(report->missingFiles, QStringList {capturesDir() + QLatin1Char('/') + captureName(lostSecond)});

        auto copy = Database::open(target + QStringLiteral("/Glintmere.sqlite"));
        QVERIFY2(copy, qPrintable(copy.error()));
        QCOMPARE(integrityOf(*copy.value()), QStringLiteral("ok"));
        const auto copied = capturesWithText(*copy.value());
        auto expected = before;
        expected.removeIf([&](auto it) { return it.key() >> 10 == deletedSecond; });
        // Captures saved once the backup had begun may be in it (with their files), or not.
        auto common = copied;
        common.removeIf([&](auto it) { return it.value() == QStringList {"later"}; });
        QCOMPARE(common, expected);
        for (const qint64 id : copied.keys()) {
            const QString file = copy.value()->slice(id).value()->uri.toLocalFile();
            QCOMPARE(QFileInfo(file).isFile(), (id >> 10) != lostSecond);
        }
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/captures/") + captureName(deletedSecond)));
    }

    // An archive pass of another process (here: a lock held by this test) is waited for,
    // so that no segment is written or rewritten under the backup; for so long only.
    void archivePassIsWaitedFor_data()
    {
        QTest::addColumn<bool>("passEnds");
        QTest::newRow("pass ends") << true;
        QTest::newRow("pass goes on") << false;
    }
    void archivePassIsWaitedFor()
    {
        QFETCH(bool, passEnds);
        fillRecord(*m_record->open());
        auto pass = std::make_unique<ArchiveLock>(CaptureLocations(m_record->path()));
        QVERIFY(pass->tryLock());
        std::thread ending;
        if (passEnds)
            ending = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                pass.reset();
            });
        QStringList said;
        BackupOptions options;
        options.say = [&](const QString &line) { said << line; };
        options.archiveWait = std::chrono::seconds(passEnds ? 60 : 2);
        const QString target = m_backups->filePath(QStringLiteral("copy"));
        const auto report = backupRecord(m_record->path(), target, options);
        if (ending.joinable())
            ending.join();
        QVERIFY2(said.value(0).startsWith(QLatin1String("Waiting for the archive pass")), qPrintable(said.join('\n')));
        QCOMPARE(bool(report), passEnds);
        QCOMPARE(QFileInfo::exists(target), passEnds);
        if (!passEnds)
            QVERIFY2(report.error().contains(QLatin1String("try again later")), qPrintable(report.error()));
    }

    void refusalsLeaveNothing_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("reason");
        QTest::newRow("folder not empty") << QStringLiteral("full") << QStringLiteral("is not empty");
        QTest::newRow("a file") << QStringLiteral("file") << QStringLiteral("exists and is not a folder");
        QTest::newRow("inside the record") << QStringLiteral("@record/backup") << QStringLiteral("inside the record");
        QTest::newRow("no record") << QStringLiteral("@norecord") << QStringLiteral("there is no record");
    }
    void refusalsLeaveNothing()
    {
        QFETCH(QString, target);
        QFETCH(QString, reason);
        fillRecord(*m_record->open());
        QVERIFY(QDir(m_backups->path()).mkdir(QStringLiteral("full")));
        QVERIFY(writeFile(m_backups->filePath(QStringLiteral("full/kept")), "the user's"));
        QVERIFY(writeFile(m_backups->filePath(QStringLiteral("file")), "the user's"));
        QString store = m_record->path();
        if (target == QLatin1String("@norecord"))
            store = m_backups->filePath(QStringLiteral("nothing/Glintmere.sqlite"));
        const QString path = target.startsWith(QLatin1String("@record/"))
            ? m_record->dir() + target.mid(7)
            : m_backups->filePath(target.startsWith(QLatin1Char('@')) ? QStringLiteral("new") : target);
        const QStringList before
            = QDir(m_backups->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

        const auto report = backupRecord(store, path, {});
        QVERIFY(!report);
        QVERIFY2(report.error().contains(reason), qPrintable(report.error()));
        QCOMPARE(QDir(m_backups->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        QCOMPARE(QDir(m_backups->filePath(QStringLiteral("full"))).entryList(QDir::Files), QStringList {"kept"});
        QVERIFY(!QFileInfo::exists(m_record->dir() + QStringLiteral("/backup")));
    }

    // A copy that cannot be finished takes its partial folder away: interrupted, or a
    // file that cannot be written (a file size limit stands in for a full disk here;
    // tst_backupcommand fills a real one).
    void failuresLeaveNothing_data()
    {
        QTest::addColumn<bool>("interrupt");
        QTest::newRow("interrupted after the store") << true;
        QTest::newRow("a file cannot be written") << false;
    }
    void failuresLeaveNothing()
    {
        QFETCH(bool, interrupt);
        {
            auto db = m_record->open();
            fillRecord(*db);
            captureWithFile(*db, firstSecond + 500, {"big"}, QByteArray(2 << 20, 'b'));
        }
        BackupOptions options;
        bool storeCopied = false;
        options.atStep = [&](BackupStep step) { storeCopied |= step == BackupStep::StoreCopied; };
        if (interrupt)
            options.shouldStop = [&] { return storeCopied; };
        const QString target = m_backups->filePath(QStringLiteral("copy"));
        Expected<BackupReport> report = Expected<BackupReport>::failure({});
        if (interrupt) {
            report = backupRecord(m_record->path(), target, options);
        } else {
            rlimit before = {};
            ::getrlimit(RLIMIT_FSIZE, &before);
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limited = {1 << 20, before.rlim_max};
            ::setrlimit(RLIMIT_FSIZE, &limited);
            report = backupRecord(m_record->path(), target, options);
            ::setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, previous);
        }
        QVERIFY(!report);
        QVERIFY(storeCopied);
        QVERIFY2(report.error().contains(interrupt ? "interrupted" : "cannot write"), qPrintable(report.error()));
        QVERIFY(!QFileInfo::exists(target));
        QCOMPARE(
            QDir(m_backups->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestRecordBackup)
#include "tst_recordbackup.moc"
