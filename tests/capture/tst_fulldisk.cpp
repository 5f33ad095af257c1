// The engine on a full disk: its data folder and its captures folder are small
// tmpfs mounts, filled and emptied while it runs. A capture that cannot be written
// prints its "error: " line and stores nothing; a save that cannot commit prints its
// "Unexpected error: " line and stays pending; once space returns capture goes on
// without a restart and every capture file written is in the store.
//
// Mounting needs root (or CAP_SYS_ADMIN); without it the test is skipped. The same
// failures without a mount are covered by the store's tests (max_page_count,
// read-only) and the screen capture's (unwritable folder).
#include "StoreAudit.h"

#include "capture/DiskGuard.h"

#include "CaptureEngineProcess.h"
#include "TestWindow.h"
#include "TmpfsMount.h"
#include "XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Writes into `path` until the file system is full.
bool fillUp(const QString &path)
{
    QFile filler(path);
    if (!filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray chunk(16 * 1024, 'x');
    while (filler.write(chunk) == chunk.size()) { }
    filler.write(QByteArray(1, 'x').repeated(512)); // the last partial block
    while (filler.write("x", 1) == 1) { }
    return true;
}

} // namespace

class TestFullDisk : public QObject
{
    Q_OBJECT

private slots:
    void captureRidesOutAFullDisk()
    {
        QTemporaryDir home;
        const QString dataDir = home.filePath(QStringLiteral("data/Glintmere"));
        const QString capturesDir = dataDir + QStringLiteral("/captures");
        QVERIFY(QDir().mkpath(dataDir));
        TmpfsMount storeDisk(dataDir, "3m");
        if (!storeDisk.isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1); run as root to test a full disk")
                                 .arg(storeDisk.error())));
        QVERIFY(QDir().mkpath(capturesDir));
        TmpfsMount captureDisk(capturesDir, "3m");
        QVERIFY2(captureDisk.isMounted(), qPrintable(captureDisk.error()));

        XvfbServer server(QSize(640, 200));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        TestWindow window(server, QRect(0, 0, 640, 200), {QStringLiteral("Disk full")}, 32, 100);
        QVERIFY2(window.isShown(), qPrintable(window.error()));
        QProcessEnvironment environment = server.environment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));
        // The disk guard would hold capture off before the disk is full; this is
        // about what happens when it fills all the same (another program, a burst).
        environment.insert(QStringLiteral("GLINTMERE_DISK_RESERVE_BYTES"), QStringLiteral("0"));

        const QString saved = QStringLiteral("Finished saving screenshot");
        const QString ticks = QStringLiteral("Starting screenshot capture: ");
        CaptureEngineProcess engine(environment, 300);
        QVERIFY2(engine.waitForLines(saved, 3, 60000), qPrintable(engine.errorOutput()));

        // The store's disk is full: captures are written, their saves fail and wait.
        const QString storeFiller = dataDir + QStringLiteral("/filler");
        QVERIFY(fillUp(storeFiller));
        QVERIFY2(
            engine.waitForLines(QStringLiteral("Unexpected error: "), 3, 60000), qPrintable(engine.lines().join('\n')));

        // Now the captures' disk too: captures fail before they are saved.
        const QString captureFiller = capturesDir + QStringLiteral("/filler");
        QVERIFY(fillUp(captureFiller));
        QVERIFY2(engine.waitForLines(QStringLiteral("No url created for screenshot"), 2, 60000),
            qPrintable(engine.lines().join('\n')));
        const qsizetype writeErrors = engine.count(QStringLiteral("error: "));
        QVERIFY(writeErrors >= 2);

        // Space returns: capture goes on without a restart and the waiting saves land.
        QVERIFY(QFile::remove(captureFiller));
        QVERIFY(QFile::remove(storeFiller));
        const qsizetype savedBefore = engine.count(saved);
        QVERIFY2(engine.waitForLines(saved, savedBefore + 3, 60000), qPrintable(engine.lines().join('\n')));
        QVERIFY2(engine.stop(60000), qPrintable(engine.errorOutput()));

        const qsizetype failedCaptures = engine.count(QStringLiteral("No url created for screenshot"));
        const qsizetype failedSaves = engine.count(QStringLiteral("Unexpected error: "));
        StoreAudit audit(dataDir);
        QVERIFY2(audit.run(), qPrintable(audit.problem()));
        qInfo("full disk: %lld ticks, %lld captures not written (%lld error lines), %lld saves failed, %lld captures "
              "stored",
            qint64(engine.count(ticks)), qint64(failedCaptures), qint64(writeErrors), qint64(failedSaves),
            audit.storedCaptures());
        QCOMPARE(audit.orphans(), 0);
        QCOMPARE(audit.storedCaptures(), qint64(engine.count(ticks) - failedCaptures));
    }

    // The disk guard: with less than the reserve free (5% of this small disk) capture
    // holds off, saying so once, takes and writes nothing, and goes on by itself once
    // room returns; nothing fails on the way.
    void captureHoldsOffWhileTheDiskIsAlmostFull()
    {
        QTemporaryDir home;
        const QString dataDir = home.filePath(QStringLiteral("data/Glintmere"));
        QVERIFY(QDir().mkpath(dataDir));
        TmpfsMount disk(dataDir, "40m");
        if (!disk.isMounted())
            QSKIP(qPrintable(QStringLiteral("cannot mount a tmpfs here (%1); run as root to test the disk guard")
                                 .arg(disk.error())));

        XvfbServer server(QSize(640, 200));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        TestWindow window(server, QRect(0, 0, 640, 200), {QStringLiteral("Almost full")}, 32, 100);
        QVERIFY2(window.isShown(), qPrintable(window.error()));
        QProcessEnvironment environment = server.environment();
        environment.insert(QStringLiteral("HOME"), home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));

        const QString saved = QStringLiteral("Finished saving screenshot");
        const QString ticks = QStringLiteral("Starting screenshot capture: ");
        const QString paused = QStringLiteral("Paused: disk almost full");
        CaptureEngineProcess engine(environment, 200);
        QVERIFY2(engine.waitForLines(saved, 2, 60000), qPrintable(engine.errorOutput()));

        // Leave 1 MB free, below the 2 MB reserve.
        const auto space = glintmere::volumeSpace(dataDir);
        QVERIFY(space);
        const QString filler = dataDir + QStringLiteral("/filler");
        {
            QFile file(filler);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray chunk(64 * 1024, 'x');
            for (qint64 left = space->freeBytes - 1024 * 1024; left > 0; left -= chunk.size())
                QVERIFY(file.write(chunk.constData(), qMin<qint64>(left, chunk.size())) > 0);
        }
        QVERIFY2(engine.waitForLines(paused, 1, 60000), qPrintable(engine.lines().join('\n')));
        // Ticks already running finish; then none starts while the disk stays full.
        engine.waitUntil([] { return false; }, 1500);
        const qsizetype ticksWhilePaused = engine.count(ticks);
        engine.waitUntil([] { return false; }, 1500);
        QCOMPARE(engine.count(ticks), ticksWhilePaused);
        QCOMPARE(engine.count(paused), 1);

        QVERIFY(QFile::remove(filler));
        QVERIFY2(engine.waitForLines(QStringLiteral("Resumed: disk space is back"), 1, 60000),
            qPrintable(engine.lines().join('\n')));
        const qsizetype savedBefore = engine.count(saved);
        QVERIFY2(engine.waitForLines(saved, savedBefore + 2, 60000), qPrintable(engine.lines().join('\n')));
        QVERIFY2(engine.stop(60000), qPrintable(engine.errorOutput()));
        // Ticks 200 ms apart share seconds; a second capture of one second is refused by
        // design (a capture file is never replaced) and is no failure here.
        const QStringList lines = engine.lines();
        const auto failures = std::count_if(lines.cbegin(), lines.cend(), [](const QString &line) {
            return (line.startsWith(QStringLiteral("error: ")) || line.startsWith(QStringLiteral("Unexpected error: ")))
                && !line.contains(QStringLiteral("exists already"));
        });
        QCOMPARE(failures, 0);
        StoreAudit audit(dataDir);
        QVERIFY2(audit.run(), qPrintable(audit.problem()));
    }
};

QTEST_GUILESS_MAIN(TestFullDisk)
#include "tst_fulldisk.moc"
