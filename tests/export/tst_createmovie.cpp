#include "CaptureRoads.h"
#include "MovieProbe.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TestImages.h"

#include "capture/Brisel.h"
#include "core/AppEvents.h"
#include "store/Persistence.h"

#include <QDir>
#include <QTest>

#include <turbojpeg.h>

#include <memory>

using namespace glintmere;

namespace {

// Records the export's events in the order the main thread receives them.
struct EventRecord
{
    EventRecord()
    {
        for (const QString &name :
            {AppEvents::startingMovieCreation, AppEvents::progressMovieCreation, AppEvents::urlForMovieCreated})
            AppEvents::defaultCenter().observe(name, &context, [this](const AppEvent &event) { names << event.name; });
    }
    QObject context;
    QStringList names;
};

} // namespace

// The export entry of the store and the capture engine's export requests, on the
// process's own store in a private home.
class TestCreateMovie : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_environment;
    QDate m_day {2026, 3, 14};

    QDateTime at(int hour, int minute, int second) const { return QDateTime(m_day, QTime(hour, minute, second)); }

    QUrl saveCapture(const QDateTime &when, QSize size = QSize(64, 48))
    {
        const QString path
            = QDir(m_environment->home()).filePath(QStringLiteral("%1_1.jpg").arg(when.toSecsSinceEpoch()));
        writeJpeg(solidImage(size, Qt::white), path, TJSAMP_420);
        const QUrl url = QUrl::fromLocalFile(path);
        PersistenceController::shared().saveScreenshot(url, MediaTime::make(when.toSecsSinceEpoch(), 1), {});
        return url;
    }
    QString documents() const { return m_environment->documentsDir(); }

private slots:
    void initTestCase()
    {
        qputenv("GLINTMERE_SCREEN_SOURCE", "null");
        m_environment = std::make_unique<TestEnvironment>();
        StdoutCapture quiet;
        // The day's first and last second belong to it; the next day's first does not.
        saveCapture(at(0, 0, 0));
        saveCapture(at(12, 0, 0));
        PersistenceController::shared().saveScreenshot(QUrl(), MediaTime::make(at(12, 0, 5).toSecsSinceEpoch(), 1), {});
        saveCapture(at(23, 59, 59));
        saveCapture(QDateTime(m_day.addDays(1), QTime(0, 0)), QSize(32, 32));
    }

    void exportRequestStartsOneExport_data()
    {
        QTest::addColumn<int>("switches");
        QTest::newRow("capture off") << 0;
        QTest::newRow("capture switched on and off three times") << 3;
    }
    void exportRequestStartsOneExport()
    {
        QFETCH(int, switches);
        Brisel engine(sessionRoadHere());
        for (int i = 0; i < switches; ++i) {
            engine.startCapture();
            engine.stopCapture();
        }
        EventRecord record;
        StdoutCapture console;
        AppEvents::defaultCenter().post(AppEvents::exportRequested, QDateTime(m_day, QTime(0, 0)));
        QTRY_VERIFY_WITH_TIMEOUT(record.names.contains(AppEvents::urlForMovieCreated), 60000);
        QTest::qWait(200);

        const QStringList lines = console.lines();
        const QString request = lines.filter(QStringLiteral("Notificaiton: ")).value(0);
        QVERIFY2(request.startsWith(QStringLiteral("Notificaiton: Notification(name: \"Export Requested\", object: ")),
            qPrintable(request));
        QVERIFY(
            request.contains(QDateTime(m_day, QTime(0, 0)).toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        // Start first, progress per frame, the movie last, and all of it once.
        QCOMPARE(record.names.first(), AppEvents::startingMovieCreation);
        QCOMPARE(record.names.last(), AppEvents::urlForMovieCreated);
        QCOMPARE(record.names.count(AppEvents::startingMovieCreation), 1);
        QCOMPARE(record.names.count(AppEvents::urlForMovieCreated), 1);
        QCOMPARE(record.names.count(AppEvents::progressMovieCreation), record.names.size() - 2);
        QVERIFY(lines.contains(QStringLiteral("uris count: 3")));

        // The slice without an image gives no frame; the next day's capture is not part of it.
        const MovieProbe movie = MovieProbe::read(documents() + QStringLiteral("/fancy_export.mov"));
        QCOMPARE(movie.frameSeconds.size(), 3);
        QCOMPARE(QSize(movie.width, movie.height), QSize(64, 48));
    }

    void requestWithoutADayIsIgnored_data()
    {
        QTest::addColumn<QVariant>("object");
        QTest::newRow("no object") << QVariant();
        QTest::newRow("not a date") << QVariant(QStringLiteral("2026-03-14"));
    }
    void requestWithoutADayIsIgnored()
    {
        QFETCH(QVariant, object);
        Brisel engine(sessionRoadHere());
        EventRecord record;
        StdoutCapture console;
        AppEvents::defaultCenter().post(AppEvents::exportRequested, object);
        QTest::qWait(200);
        QVERIFY(record.names.isEmpty());
        const QStringList lines = console.lines();
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith(QStringLiteral("Notificaiton: Notification(name: \"Export Requested\"")));
        QCOMPARE(lines[1], QStringLiteral("The export request names no day; nothing is exported"));
    }

    void dayWithoutCapturesPostsOnlyTheStart()
    {
        EventRecord record;
        StdoutCapture console;
        PersistenceController::shared().createMovie(QDateTime(m_day.addDays(-1), QTime(9, 0)));
        QTest::qWait(300);
        QCOMPARE(record.names, QStringList {AppEvents::startingMovieCreation});
        QCOMPARE(console.lines(),
            QStringList {
                QStringLiteral("There are no captures on %1 to export").arg(m_day.addDays(-1).toString(Qt::ISODate))});
    }

    void noDocumentsDirectoryIsReported()
    {
        QDir(documents()).removeRecursively();
        {
            QFile blocker(documents());
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        }
        EventRecord record;
        StdoutCapture console;
        PersistenceController::shared().createMovie(QDateTime(m_day, QTime(9, 0)));
        QTest::qWait(300);
        QFile::remove(documents());
        QDir().mkpath(documents());
        QCOMPARE(record.names, QStringList {AppEvents::startingMovieCreation});
        QCOMPARE(console.lines().last(), QStringLiteral("Error is: invalidURL"));
    }
};

QTEST_MAIN(TestCreateMovie)
#include "tst_createmovie.moc"
