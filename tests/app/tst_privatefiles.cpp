#include "TestEnvironment.h"

#include "app/StoreRebuild.h"
#include "app/WindowInstance.h"
#include "export/ExportRun.h"
#include "store/CaptureArchive.h"
#include "store/CaptureLocations.h"
#include "store/Database.h"
#include "store/Persistence.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

using namespace glintmere;

namespace {

// The rights of a file, as `ls -l` shows them in octal; -1 when it is missing.
int modeOf(const QString &path)
{
    struct stat status = {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 07777);
}

void writeFile(const QString &path, const QByteArray &bytes, int mode)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    file.close();
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(mode)), 0);
}

} // namespace

// The files that hold or reveal the record are this user's alone (0600, as the capture
// files are): new ones whatever the umask, and those an older version left readable
// by all once the store is opened.
class TestPrivateFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ::umask(022); }

    void aNewStoreAndItsLogs()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Glintmere.sqlite"));
        PersistenceController store(path);
        QVERIFY(store.saveScreenshot(QUrl(), MediaTime::make(1772443800, 1), {QStringLiteral("text")}));
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QCOMPARE(modeOf(path + suffix), 0600);
    }

    // An older install: the store, its log and index, and a segment, all 0644.
    void anOlderInstallsFilesOnOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Glintmere.sqlite"));
        QVERIFY(Database::open(path));
        const QString segment = dir.filePath(QStringLiteral("archive/2026-03-02T09_1809471129600.mp4"));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("archive")));
        writeFile(segment, QByteArray("segment"), 0644);
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0644), 0);
        writeFile(path + QStringLiteral("-wal"), {}, 0644);
        writeFile(path + QStringLiteral("-shm"), {}, 0644);
        {
            PersistenceController store(path);
            for (const QString &file : {path, path + QStringLiteral("-wal"), path + QStringLiteral("-shm"), segment})
                QCOMPARE(modeOf(file), 0600);
        }
        // A store made read-only stays read-only: the owner's rights are not touched.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        QVERIFY(Database::open(path, StoreAccess::ReadOnly));
        QCOMPARE(modeOf(path), 0400);
    }

    void locksWhileHeld()
    {
        TestEnvironment environment;
        QVERIFY(QDir().mkpath(environment.dataDir()));
        const auto window = WindowInstance::claim();
        QVERIFY2(window, qPrintable(window.error()));
        QCOMPARE(modeOf(environment.dataDir() + QStringLiteral("/window.lock")), 0600);

        const auto exportRun = ExportRun::start({}, QStringLiteral("2026-03-02"), nullptr);
        QVERIFY2(exportRun, qPrintable(exportRun.error()));
        QCOMPARE(modeOf(environment.dataDir() + QStringLiteral("/export.lock")), 0600);
        exportRun.value()->finish(ExportOutcome {std::nullopt, QStringLiteral("not run")});

        ArchiveLock archive(CaptureLocations(environment.dataDir() + QStringLiteral("/Glintmere.sqlite")));
        QVERIFY(archive.tryLock());
        QCOMPARE(modeOf(environment.dataDir() + QStringLiteral("/archive.lock")), 0600);
    }

    // The damaged store an older version made is kept aside private, and the new one is private.
    void theStoresOfARebuild()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Glintmere.sqlite"));
        const QString captures = dir.filePath(QStringLiteral("captures"));
        QVERIFY(QDir().mkpath(captures));
        writeFile(path, QByteArray("plain text, not a store\n").repeated(200), 0644);
        const auto report = rebuildStore(path, captures, [](const QString &) {});
        QVERIFY2(report, qPrintable(report.error()));
        QCOMPARE(modeOf(report->keptAs), 0600);
        QCOMPARE(modeOf(path), 0600);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_privatefiles.moc"
