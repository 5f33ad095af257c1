#include "DamagedStore.h"
#include "FakeCaptureStore.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "app/GlintmereApp.h"
#include "app/StoreRebuild.h"
#include "capture/Brisel.h"
#include "core/AppEvents.h"

#include "store/Persistence.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using glintmere::AppEvents;
using glintmere::GlintmereApp;
using glintmere::MediaTime;
using glintmere::PersistenceController;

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
        QTest::newRow("progress text") << AppEvents::progressMovieCreation << QVariant(QStringLiteral("0.5"))
                                       << notNumber;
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
        AppEvents::defaultCenter().post(
            AppEvents::urlForMovieCreated, QUrl::fromLocalFile(QStringLiteral("/tmp/old.mov")));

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
        QCOMPARE(out.lines(), QStringList {QStringLiteral("Sheet is dismissed")});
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
        const QString reason
            = QStringLiteral("Unable to write the background movie: none of the 3 capture images can be read");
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

    // Saves that fail (here: another process holds the store) are the window's problem
    // until one succeeds; the advice fits the cause and counts what waits.
    void failingSavesAreAProblemUntilOneSucceeds()
    {
        QTemporaryDir dir;
        PersistenceController store(dir.filePath(QStringLiteral("Glintmere.sqlite")));
        FakeCaptureStore captures;
        GlintmereApp app(&captures);
        app.followSaves(store);
        QVERIFY(app.problem().isEmpty());
        const auto save = [&](qint64 second) {
            StdoutCapture out;
            return store.saveScreenshot(
                QUrl::fromLocalFile(QStringLiteral("/c/%1_1.jpg").arg(second)), MediaTime::make(second, 1), {"text"});
        };
        QVERIFY(save(1000));

        QProcess holder;
        holder.start(QStringLiteral(GLINTMERE_HOLD_STORE_LOCK), {store.container().path()});
        QVERIFY(holder.waitForReadyRead(30000));
        QVERIFY(!save(1005));
        QVERIFY2(app.problem().startsWith(QStringLiteral("Captures are not being saved: "))
                && app.problem().contains("locked"),
            qPrintable(app.problem()));
        QVERIFY2(app.problemAdvice().contains(QStringLiteral("Another program holds the store")),
            qPrintable(app.problemAdvice()));
        QVERIFY2(app.problemAdvice().contains(QStringLiteral("1 capture waits")), qPrintable(app.problemAdvice()));
        QVERIFY(!save(1010));
        QVERIFY2(app.problemAdvice().contains(QStringLiteral("2 captures wait")), qPrintable(app.problemAdvice()));

        holder.closeWriteChannel();
        QVERIFY(holder.waitForFinished(30000));
        QSignalSpy cleared(&app, &GlintmereApp::problemChanged);
        QVERIFY(save(1015));
        QCOMPARE(cleared.size(), 1);
        QVERIFY(app.problem().isEmpty());
        QVERIFY(app.problemAdvice().isEmpty());
        QCOMPARE(store.container().slicesInSeconds(1000, 1015)->size(), 4);
    }

    // A store whose text index is damaged opens, and the window says so with a rebuild
    // (the damage is found by the upkeep's check of the index, before any search). The
    // window's answer to the banner's "Rebuild": the store closed, rebuilt, opened
    // again, whole and without damage.
    void aDamagedStoreIsOfferedARebuild()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Glintmere.sqlite"));
        const QString capturesDir = dir.filePath(QStringLiteral("captures"));
        QVERIFY(QDir().mkpath(capturesDir));
        {
            auto db = glintmere::Database::open(path);
            QVERIFY(db);
            QList<glintmere::CaptureRecord> captures;
            for (int i = 0; i < 40; ++i)
                captures << glintmere::CaptureRecord {QUrl::fromLocalFile(QStringLiteral("/c/%1_1.jpg").arg(1000 + i)),
                    1000 + i, {QStringLiteral("Quarterly report %1").arg(i)}};
            QVERIFY(db.value()->writeCaptures(captures));
        }
        const QString damaged = overwriteRootPage(path, QStringLiteral("line_index_data"));
        QVERIFY2(damaged.isEmpty(), qPrintable(damaged));

        // Earlier tests' engines opened the process's store in their home.
        PersistenceController::closeShared();
        auto opened = PersistenceController::openShared(path);
        QVERIFY2(opened, qPrintable(opened.error()));
        QCOMPARE(opened.value()->container().path(), path);
        FakeCaptureStore captures;
        {
            GlintmereApp app(&captures);
            QSignalSpy asked(&app, &GlintmereApp::storeRebuildRequested);
            app.followSaves(*opened.value());
            opened.value()->container().waitForUpkeep();
            QTRY_VERIFY(app.canRebuildStore());
            QVERIFY2(app.problem().startsWith(QStringLiteral("The store is damaged: text index check: ")),
                qPrintable(app.problem()));
            QVERIFY2(app.problemAdvice().contains(QStringLiteral("Rebuild makes a new store")),
                qPrintable(app.problemAdvice()));
            app.rebuildStore();
            QCOMPARE(asked.size(), 1);
        }

        PersistenceController::closeShared();
        const auto report = glintmere::rebuildStore(path, capturesDir, [](const QString &) {});
        QVERIFY2(report, qPrintable(report.error()));
        QCOMPARE(report->salvaged, 40);
        auto reopened = PersistenceController::openShared(path);
        QVERIFY2(reopened, qPrintable(reopened.error()));
        QVERIFY(reopened.value() != nullptr);
        reopened.value()->container().waitForUpkeep();
        GlintmereApp app(&captures);
        QSignalSpy asked(&app, &GlintmereApp::storeRebuildRequested);
        app.followSaves(*reopened.value());
        QCoreApplication::processEvents();
        QVERIFY2(app.problem().isEmpty(), qPrintable(app.problem()));
        QVERIFY(!app.canRebuildStore());
        app.rebuildStore();
        QCOMPARE(asked.size(), 0);
        const auto found = reopened.value()->container().slicesPage(QStringLiteral("quarterly"), std::nullopt, 50);
        QVERIFY2(found, qPrintable(found.error()));
        QCOMPARE(found->size(), 40);
        PersistenceController::closeShared();
    }

    // Capture that cannot run at all (read-only folder or store) stays off, whoever asks,
    // and says why.
    void aBlockedEngineStaysOffAndSaysWhy()
    {
        TestEnvironment environment;
        FakeCaptureStore store;
        GlintmereApp app(&store);
        QSignalSpy changed(&app, &GlintmereApp::problemChanged);
        app.brisel()->setBlockedReason(QStringLiteral("the captures folder /x is read-only"));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(app.problem(), QStringLiteral("Capture is off: the captures folder /x is read-only"));
        QVERIFY(app.problemAdvice().contains(QStringLiteral("Browsing and search work")));
        StdoutCapture out;
        app.contentShown();
        app.brisel()->toggleCapture();
        QVERIFY(!app.brisel()->isOn());
        QVERIFY(out.lines().contains(QStringLiteral("Capture is off: the captures folder /x is read-only")));
    }
};

QTEST_GUILESS_MAIN(TestGlintmereApp)
#include "tst_glintmereapp.moc"
