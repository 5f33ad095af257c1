#include "FakeCaptureStore.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "core/AppEvents.h"
#include "app/GlintmereApp.h"
#include "capture/Brisel.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrl>

using glintmere::AppEvents;
using glintmere::GlintmereApp;

namespace {

const QUrl movie = QUrl::fromLocalFile(QStringLiteral("/tmp/Documents/fancy_export.mov"));


} // namespace

class TestGlintmereApp : public QObject
{
    Q_OBJECT

private slots:
    void startsIdle()
    {
        FakeCaptureStore store;
        GlintmereApp app(&store);
        QVERIFY(!app.isExporting());
        QCOMPARE(app.exportProgress(), 0.0f);
        QVERIFY(app.exportedUrl().isEmpty());
        QVERIFY(!app.brisel()->isOn());
    }

    void startingShowsTheSheetOnce()
    {
        FakeCaptureStore store;
        GlintmereApp app(&store);
        QSignalSpy shown(&app, &GlintmereApp::isExportingChanged);
        StdoutCapture out;
        AppEvents::defaultCenter().post(AppEvents::startingMovieCreation);
        AppEvents::defaultCenter().post(AppEvents::startingMovieCreation);
        QVERIFY(app.isExporting());
        QCOMPARE(shown.size(), 1);
        QCOMPARE(out.lines().size(), 2);
        QVERIFY(out.lines().first().startsWith(QStringLiteral("Output Recieved: ")));
        QVERIFY(out.lines().first().contains(QStringLiteral("starting-movie-creation")));
    }

    void handlersAcceptOnlyTheirKindOfObject_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QVariant>("object");
        QTest::addColumn<QString>("complaint"); // empty when the object is accepted
        const QString notUrl = QStringLiteral("Unable to convert notification object to url: notif -> ");
        const QString notNumber = QStringLiteral("Unable to convert notification object to int: notif -> ");
        QTest::newRow("progress 0.25") << AppEvents::progressMovieCreation << QVariant::fromValue(0.25f) << QString();
        QTest::newRow("progress none") << AppEvents::progressMovieCreation << QVariant() << notNumber;
        QTest::newRow("progress text") << AppEvents::progressMovieCreation << QVariant(QStringLiteral("0.5")) << notNumber;
        QTest::newRow("url file") << AppEvents::urlForMovieCreated << QVariant(movie) << QString();
        QTest::newRow("url none") << AppEvents::urlForMovieCreated << QVariant() << notUrl;
        QTest::newRow("url text") << AppEvents::urlForMovieCreated << QVariant(movie.toString()) << notUrl;
    }
    void handlersAcceptOnlyTheirKindOfObject()
    {
        QFETCH(QString, event);
        QFETCH(QVariant, object);
        QFETCH(QString, complaint);
        FakeCaptureStore store;
        GlintmereApp app(&store);
        AppEvents::defaultCenter().post(AppEvents::progressMovieCreation, QVariant::fromValue(0.1f));
        AppEvents::defaultCenter().post(AppEvents::urlForMovieCreated, QUrl::fromLocalFile(QStringLiteral("/tmp/old.mov")));

        StdoutCapture out;
        AppEvents::defaultCenter().post(event, object);
        if (complaint.isEmpty()) {
            QVERIFY(out.lines().isEmpty());
            if (event == AppEvents::progressMovieCreation)
                QCOMPARE(app.exportProgress(), 0.25f);
            else
                QCOMPARE(app.exportedUrl(), movie);
        } else {
            QCOMPARE(out.lines().size(), 1);
            QVERIFY2(out.lines().first().startsWith(complaint), qPrintable(out.lines().first()));
            QVERIFY(out.lines().first().contains(event));
            QCOMPARE(app.exportProgress(), 0.1f);
            QCOMPARE(app.exportedUrl(), QUrl::fromLocalFile(QStringLiteral("/tmp/old.mov")));
        }
    }

    void dismissalReturnsToIdle()
    {
        FakeCaptureStore store;
        GlintmereApp app(&store);
        AppEvents &events = AppEvents::defaultCenter();
        events.post(AppEvents::startingMovieCreation);
        events.post(AppEvents::progressMovieCreation, QVariant::fromValue(1.0f));
        events.post(AppEvents::urlForMovieCreated, movie);

        StdoutCapture out;
        app.sheetDismissed();
        QCOMPARE(out.lines(), QStringList{QStringLiteral("Sheet is dismissed")});
        QVERIFY(!app.isExporting());
        QCOMPARE(app.exportProgress(), 0.0f);
        QVERIFY(app.exportedUrl().isEmpty());
    }

    // The sheet says why an export failed; the next export, or dismissing the sheet,
    // clears it.
    void failureReachesTheSheet()
    {
        FakeCaptureStore store;
        GlintmereApp app(&store);
        AppEvents &events = AppEvents::defaultCenter();
        StdoutCapture out;
        events.post(AppEvents::startingMovieCreation);
        QSignalSpy failed(&app, &GlintmereApp::exportFailureChanged);
        const QString reason = QStringLiteral("Unable to write the background movie: none of the 3 capture images can be read");
        events.post(AppEvents::failedMovieCreation, reason);
        QCOMPARE(app.exportFailure(), reason);
        QCOMPARE(failed.size(), 1);
        QVERIFY(app.isExporting());

        events.post(AppEvents::startingMovieCreation);
        QVERIFY(app.exportFailure().isEmpty());
        events.post(AppEvents::failedMovieCreation, reason);
        app.sheetDismissed();
        QVERIFY(app.exportFailure().isEmpty());
    }

    void everyAppearanceSwitchesCaptureOnAndSetsUpAnalytics()
    {
        TestEnvironment environment;
        qunsetenv("GLINTMERE_ANALYTICS_TOKEN");
        FakeCaptureStore store;
        GlintmereApp app(&store);
        StdoutCapture out;
        app.contentShown();
        QVERIFY(app.brisel()->isOn());
        app.brisel()->stopCapture();
        app.contentShown(); // a second window of the group
        QVERIFY(app.brisel()->isOn());
        QCOMPARE(out.lines().filter(QStringLiteral("Analytics is off")).size(), 2);
        app.brisel()->stopCapture();
    }
};

QTEST_GUILESS_MAIN(TestGlintmereApp)
#include "tst_glintmereapp.moc"
