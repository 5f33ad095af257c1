// The engine killed with SIGKILL at random moments while it captures: after every
// kill the store opens, passes its integrity checks, every capture it holds has a
// whole file, no capture file is partial, and nothing stored before is gone.
//
// GLINTMERE_KILLS (default 25) sets the number of kills, GLINTMERE_KILL_START the
// randomStart; the full run (label full) kills 200 times.
#include "StoreAudit.h"

#include "CaptureEngineProcess.h"
#include "TestWindow.h"
#include "XvfbServer.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

int fromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

class TestKilledCapture : public QObject
{
    Q_OBJECT

    XvfbServer m_server {QSize(640, 200)};
    std::unique_ptr<TestWindow> m_window;
    QTemporaryDir m_home;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = m_server.environment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("x11"));
        return environment;
    }
    QString dataDir() const { return m_home.filePath(QStringLiteral("data/Glintmere")); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.isRunning(), qPrintable(m_server.error()));
        // A screen that changes between captures, so recognition runs and files differ.
        m_window = std::make_unique<TestWindow>(
            m_server, QRect(0, 0, 640, 200), QStringList {QStringLiteral("Killed at any moment")}, 32, 90);
        QVERIFY2(m_window->isShown(), qPrintable(m_window->error()));
    }

    void storeAndFilesSurviveEveryKill()
    {
        const int kills = fromEnvironment("GLINTMERE_KILLS", 25);
        const quint32 randomStart = quint32(fromEnvironment("GLINTMERE_KILL_START", 4242));
        qInfo("%d kills, randomStart %u", kills, randomStart);
        QRandomGenerator random(randomStart);
        StoreAudit audit(dataDir());
        QSet<QString> storedBefore;
        qsizetype savesSeen = 0, errorsSeen = 0;
        QSet<QString> interruptedWrites;
        for (int kill = 1; kill <= kills; ++kill) {
            CaptureEngineProcess engine(environment(), 150);
            QVERIFY2(engine.isRunning(), qPrintable(engine.errorOutput()));
            // From start-up (store opening, model loading) to several overlapping ticks.
            const int lifeMs = 50 + int(random.bounded(2500));
            engine.waitUntil([] { return false; }, lifeMs);
            QVERIFY2(engine.isRunning(), qPrintable(engine.errorOutput()));
            engine.kill();
            savesSeen += engine.count(QStringLiteral("Finished saving screenshot"));
            // Ticks 150 ms apart share seconds: a second capture of one second is refused by
            // design (a capture file is never replaced), which is no error of the store.
            const QStringList lines = engine.lines();
            for (const QString &line : lines) {
                if ((line.startsWith(QStringLiteral("error: "))
                        || line.startsWith(QStringLiteral("Unexpected error: ")))
                    && !line.contains(QStringLiteral("exists already")))
                    ++errorsSeen;
            }

            QVERIFY2(audit.run(),
                qPrintable(QStringLiteral("after kill %1 at %2 ms: %3").arg(kill).arg(lifeMs).arg(audit.problem())));
            // Every save that reported success is still there (captures of one second
            // share a file name, so rows are counted, not files).
            const QSet<QString> lost = storedBefore - audit.storedFiles();
            QVERIFY2(lost.isEmpty(),
                qPrintable(
                    QStringLiteral("after kill %1: lost %2").arg(kill).arg(QStringList(lost.values()).join(' '))));
            QVERIFY2(audit.storedCaptures() >= savesSeen,
                qPrintable(QStringLiteral("after kill %1: %2 captures stored, %3 saves reported")
                               .arg(kill)
                               .arg(audit.storedCaptures())
                               .arg(savesSeen)));
            storedBefore = audit.storedFiles();
            interruptedWrites += audit.interruptedWrites();
        }
        qInfo("%d kills survived: %lld captures stored in %lld files, %lld orphan files, %lld interrupted writes, "
              "%lld saves and %lld error lines seen",
            kills, audit.storedCaptures(), qint64(audit.storedFiles().size()), qint64(audit.orphans()),
            qint64(interruptedWrites.size()), qint64(savesSeen), qint64(errorsSeen));
        QVERIFY(audit.storedCaptures() > 0);
        QCOMPARE(errorsSeen, 0);
    }

    // A store file that is not a database ends the engine's process with the store's
    // fatal message, before any capture.
    void aStoreThatIsNoDatabaseEndsTheProgram()
    {
        QTemporaryDir home;
        const QString dataDir = home.filePath(QStringLiteral("data/Glintmere"));
        QVERIFY(QDir().mkpath(dataDir));
        QFile store(dataDir + QStringLiteral("/Glintmere.sqlite"));
        QVERIFY(store.open(QIODevice::WriteOnly));
        store.write(QByteArray("not a database, a damaged store\n").repeated(200));
        store.close();

        QProcessEnvironment environment = this->environment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        CaptureEngineProcess engine(environment, 150);
        QVERIFY(engine.waitUntil([&] { return !engine.isRunning(); }, 30000));
        const QString errors = engine.errorOutput();
        QVERIFY2(
            errors.startsWith(QStringLiteral("Persistence:89: Fatal error: Unresolved error ")), qPrintable(errors));
        QVERIFY(engine.lines().isEmpty());
        QCOMPARE(QDir(dataDir + QStringLiteral("/captures")).entryList(QDir::Files), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestKilledCapture)
#include "tst_killedcapture.moc"
