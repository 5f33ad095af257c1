#include "capture/Brisel.h"
#include "capture/CaptureRoad.h"
#include "capture/ScreenSource.h"
#include "recognition/FakeTextRecognizer.h"
#include "recognition/Refinery.h"
#include "store/Persistence.h"
#include "store/Slice.h"

#include "PictureSource.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TextPictures.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <chrono>

using namespace glintmere;

namespace {

QDateTime utcSecond(qint64 second)
{
    return QDateTime::fromSecsSinceEpoch(second, Qt::UTC);
}

} // namespace

// The engine takes everything it works with from the road it is given: its captures
// land in the road's folder and store, at the moments of the road's clock.
class TestCaptureRoad : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;

private slots:
    void ticksRecordThroughTheRoadAtItsClocksMoments()
    {
        QTemporaryDir folder;
        QTemporaryDir storeFolder;
        QVERIFY(folder.isValid() && storeFolder.isValid());
        QVERIFY(QDir::currentPath() != folder.path());
        PersistenceController store(storeFolder.filePath(QStringLiteral("road.sqlite")));
        Refinery recognizer(QStringLiteral("eng"), &FakeTextRecognizer::load);
        const QImage screen = QImage::fromData(textJpeg({QStringLiteral("Invoice 40417")}));
        QVERIFY(!screen.isNull());

        // Moments of 2023, far from the machine's own time.
        constexpr qint64 firstSecond = 1700000123;
        std::atomic<qint64> nowMs {firstSecond * 1000 + 456};
        Brisel engine(CaptureRoad {std::make_shared<PictureSource>(screen), &recognizer, &store, folder.path(),
            [&nowMs] { return nowMs.load(); }});

        QStringList console;
        const auto tick = [&] {
            StdoutCapture capture;
            QVERIFY(engine.fireTimerForTesting());
            engine.waitForTicksForTesting();
            console << capture.lines();
        };
        engine.setCaptureIntervalForTesting(std::chrono::hours(1));
        engine.startCapture();
        tick();
        QVERIFY2(console.contains(QStringLiteral("Timer output: 2023-11-14 22:15:23 +0000")),
            qPrintable(console.join('\n')));

        // A pause ends at the clock's moment plus its length; a tick before it takes
        // nothing, and the first one after it takes its capture at its own second.
        engine.pauseFor(10);
        QCOMPARE(engine.pausedUntil(), utcSecond(firstSecond).addMSecs(456).addSecs(600));
        nowMs += 300 * 1000;
        tick();
        nowMs += 301 * 1000;
        tick();
        QVERIFY(!engine.isPaused());
        engine.stopCapture();

        const qint64 secondAfterPause = firstSecond + 601;
        const QList<SlicePtr> slices = store.fetchSlices(utcSecond(firstSecond));
        QCOMPARE(slices.size(), 2);
        for (const qint64 second : {firstSecond, secondAfterPause}) {
            const QString file = folder.filePath(QStringLiteral("%1_1.jpg").arg(second));
            QVERIFY2(QFileInfo::exists(file), qPrintable(file));
            QVERIFY(!QFileInfo::exists(QDir::current().filePath(QFileInfo(file).fileName())));
            const auto slice = std::find_if(
                slices.begin(), slices.end(), [&](const SlicePtr &one) { return one->timestamp == utcSecond(second); });
            QVERIFY2(slice != slices.end(), qPrintable(file));
            QVERIFY((*slice)->screenshot() && (*slice)->screenshot()->uri);
            QCOMPARE(*(*slice)->screenshot()->uri, QUrl::fromLocalFile(file));
            // Read by the road's recognizer: the fake one reads words as "w" and a hash.
            QVERIFY((*slice)->tags() && !(*slice)->tags()->isEmpty());
            QVERIFY((*slice)->tags()->first()->text->startsWith(QLatin1Char('w')));
        }
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size(), 2);
    }
};

QTEST_MAIN(TestCaptureRoad)
#include "tst_captureroad.moc"
