#include "app/ProcessSetup.h"
#include "capture/ScreenCapture.h"
#include "capture/XcbScreenSource.h"
#include "store/Persistence.h"

#include "CaptureRun.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TestWindow.h"
#include "XvfbServer.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace glintmere;

// A capture of an X screen, taken the way the engine takes it, stored and read back.
class TestCaptureToStore : public QObject
{
    Q_OBJECT

private slots:
    void captureFromXvfbIsStoredWithItsFile()
    {
        TestEnvironment environment;
        XvfbServer server(QSize(1024, 768));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        TestWindow window(server, QRect(0, 0, 1024, 768), {"Quarterly report", "draft 3"});
        QVERIFY2(window.isShown(), qPrintable(window.error()));

        const QString previousDirectory = QDir::currentPath();
        const auto captureDirectory = enterPrivateCaptureDirectory();
        QVERIFY2(captureDirectory.writable(), qPrintable(captureDirectory.problem));
        XcbScreenSource source(server.display().toLocal8Bit());
        PersistenceController store(environment.dataDir() + "/Glintmere.sqlite");
        std::optional<CaptureResult> capture;
        {
            StdoutCapture console;
            capture = firstOf(takeScreenshots(QString(), source)); // the engine's empty prefix
            if (capture)
                store.saveScreenshot(capture->location, capture->time, {"Quarterly report", "draft 3"});
        }
        QDir::setCurrent(previousDirectory);
        QVERIFY(capture);
        QCOMPARE(QFileInfo(capture->location.toLocalFile()).absolutePath(), captureDirectory.path);

        const auto slices = store.fetchSlices(capture->time.toDateTime());
        QCOMPARE(slices.size(), 1);
        const SlicePtr slice = slices.first();
        QCOMPARE(slice->timestamp, capture->time.toDateTime());
        QVERIFY(slice->screenshot() && slice->screenshot()->uri);
        QCOMPARE(*slice->screenshot()->uri, capture->location);
        QVERIFY(slice->tags());
        QCOMPARE(slice->tags()->size(), 2);
        const QImage image(capture->location.toLocalFile());
        QCOMPARE(image.size(), QSize(1024, 768));
    }
};

QTEST_GUILESS_MAIN(TestCaptureToStore)
#include "tst_capturetostore.moc"
