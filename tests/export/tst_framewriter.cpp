#include "MovieProbe.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TestImages.h"

#include "core/SystemLog.h"
#include "export/FrameWriter.h"

#include <QDir>
#include <QMutex>
#include <QTest>

#include <turbojpeg.h>

using namespace glintmere;

namespace {

const QRgb blue = qRgb(0, 0, 255);

// Collects what a pass hands to its completion and to the system log.
struct PassRecord
{
    QMutex mutex;
    QList<QUrl> completions;
    QStringList log;

    QList<QUrl> completed()
    {
        QMutexLocker lock(&mutex);
        return completions;
    }
    QStringList logged()
    {
        QMutexLocker lock(&mutex);
        return log;
    }
};

struct LogSink
{
    explicit LogSink(PassRecord &record)
    {
        SystemLog::defaultLog().setSink([&record](SystemLog::Level, const QString &message) {
            QMutexLocker lock(&record.mutex);
            record.log << message;
        });
    }
    ~LogSink() { SystemLog::defaultLog().setSink({}); }
};

QList<QUrl> writeImages(const QString &directory, const QList<QSize> &sizes)
{
    QList<QUrl> images;
    for (int i = 0; i < sizes.size(); ++i) {
        const QString path = QDir(directory).filePath(QStringLiteral("%1_1.jpg").arg(1000 + i));
        writeJpeg(solidImage(sizes[i], Qt::white), path, TJSAMP_420);
        images << QUrl::fromLocalFile(path);
    }
    return images;
}

std::optional<BackgroundMovieFailure> writeAndWait(const QList<QUrl> &images, PassRecord &record)
{
    const auto error = writeBackgroundMovie(RgbColor::blueColor(), images, [&record](const Expected<QUrl> &url) {
        QMutexLocker lock(&record.mutex);
        record.completions << (url ? url.value() : QUrl(url.error()));
    });
    if (!error)
        (void)QTest::qWaitFor([&] { return !record.completed().isEmpty(); }, 20000);
    return error;
}

} // namespace

class TestFrameWriter : public QObject
{
    Q_OBJECT

private slots:
    void writesOneBlueFramePerImage_data()
    {
        QTest::addColumn<QSize>("firstSize");
        QTest::addColumn<QSize>("laterSize");
        QTest::addColumn<int>("count");
        QTest::addColumn<QSize>("movieSize");
        QTest::newRow("one image") << QSize(64, 48) << QSize(64, 48) << 1 << QSize(64, 48);
        QTest::newRow("a few") << QSize(64, 48) << QSize(64, 48) << 4 << QSize(64, 48);
        // Past one encoded group, with a partial group at the end.
        QTest::newRow("several groups") << QSize(64, 48) << QSize(64, 48) << 75 << QSize(64, 48);
        QTest::newRow("later images larger") << QSize(80, 48) << QSize(160, 96) << 3 << QSize(80, 48);
        QTest::newRow("odd size") << QSize(1441, 901) << QSize(1441, 901) << 2 << QSize(1442, 902);
        // Smaller than the encoder's usual coding block of 32 x 32.
        QTest::newRow("small window") << QSize(24, 18) << QSize(24, 18) << 10 << QSize(24, 18);
    }
    void writesOneBlueFramePerImage()
    {
        QFETCH(QSize, firstSize);
        QFETCH(QSize, laterSize);
        QFETCH(int, count);
        QFETCH(QSize, movieSize);
        TestEnvironment environment;
        QList<QSize> sizes(count, laterSize);
        sizes[0] = firstSize;
        const QList<QUrl> images = writeImages(environment.home(), sizes);

        PassRecord record;
        LogSink sink(record);
        QVERIFY(!writeAndWait(images, record));
        const QString moviePath = environment.documentsDir() + QStringLiteral("/background.mov");
        QCOMPARE(record.completed(), QList<QUrl> {QUrl::fromLocalFile(moviePath)});

        const MovieProbe movie = MovieProbe::read(moviePath, {0, count - 1});
        QVERIFY2(movie.error.isEmpty(), qPrintable(movie.error));
        QCOMPARE(movie.codecName, QStringLiteral("hevc"));
        QCOMPARE(movie.codecTag, QStringLiteral("hvc1"));
        QCOMPARE(QSize(movie.width, movie.height), movieSize);
        QCOMPARE(movie.pixelFormat, QStringLiteral("yuv420p"));
        QCOMPARE(movie.colorPrimaries, QStringLiteral("bt709"));
        QCOMPARE(movie.colorTransfer, QStringLiteral("bt709"));
        QCOMPARE(movie.colorSpace, QStringLiteral("bt709"));
        QCOMPARE(movie.colorRange, QStringLiteral("tv"));
        QCOMPARE(movie.frameRateNum / double(movie.frameRateDen), 30.0);
        QCOMPARE(movie.frameSeconds.size(), count);
        for (int k = 0; k < count; ++k)
            QVERIFY2(qAbs(movie.frameSeconds[k] - k / 30.0) < 1e-6, qPrintable(QString::number(k)));
        for (int frame : {0, count - 1}) {
            for (QPoint corner : {QPoint(0, 0), QPoint(movieSize.width() - 1, movieSize.height() - 1)})
                QVERIFY(closeColors(movie.pixel(frame, corner.x(), corner.y()), blue, 4));
        }
        // No partial file is left beside the movie.
        QCOMPARE(QDir(environment.documentsDir()).entryList(QDir::Files | QDir::Hidden),
            QStringList {QStringLiteral("background.mov")});
    }

    void printsItsLinesInOrderAndReplacesTheMovie()
    {
        TestEnvironment environment;
        PassRecord record;
        LogSink sink(record);
        const QString moviePath = environment.documentsDir() + QStringLiteral("/background.mov");
        {
            StdoutCapture console;
            QVERIFY(!writeAndWait(writeImages(environment.home(), {QSize(64, 48), QSize(32, 32)}), record));
            const QStringList lines = console.lines();
            QCOMPARE(lines.size(), 3);
            QCOMPARE(lines[0], QStringLiteral("CIImage width: 64.0, height: 48.0"));
            QCOMPARE(lines[1],
                QStringLiteral("Could not remove file \u201Cbackground.mov\u201D couldn\u2019t be removed because "
                               "there is no such file."));
            QVERIFY2(
                lines[2].startsWith(QStringLiteral(
                    "assistant video settings: [codec: hvc1, height: 48, width: 64, compression: [encoder: libx265")),
                qPrintable(lines[2]));
        }
        QTRY_COMPARE(record.logged(),
            QStringList {QStringLiteral("Finished video location: ") + QUrl::fromLocalFile(moviePath).toString()});
        QCOMPARE(MovieProbe::read(moviePath).frameSeconds.size(), 2);

        // A second run replaces the movie, with nothing to report about the old one.
        PassRecord second;
        StdoutCapture console;
        QVERIFY(!writeAndWait(writeImages(environment.home(), {QSize(64, 48), QSize(64, 48), QSize(64, 48)}), second));
        QCOMPARE(console.lines().size(), 2);
        QCOMPARE(MovieProbe::read(moviePath).frameSeconds.size(), 3);
    }

    void takesTheSizeOfTheFirstReadableImage()
    {
        TestEnvironment environment;
        QList<QUrl> images = writeImages(environment.home(), {QSize(64, 48), QSize(96, 64)});
        const QString missing = environment.home() + QStringLiteral("/missing_1.jpg");
        images.prepend(QUrl::fromLocalFile(missing));
        PassRecord record;
        StdoutCapture console;
        QVERIFY(!writeAndWait(images, record));
        const QStringList lines = console.lines();
        QVERIFY(lines.value(0).startsWith(QStringLiteral("Unable to take the frame size from ") + missing));
        QCOMPARE(lines.value(1), QStringLiteral("CIImage width: 64.0, height: 48.0"));
        QCOMPARE(
            MovieProbe::read(environment.documentsDir() + QStringLiteral("/background.mov")).frameSeconds.size(), 3);
    }

    void stopsEarlyWithoutCallingTheCompletion_data()
    {
        QTest::addColumn<bool>("documentsIsAFile");
        QTest::addColumn<bool>("imagesReadable");
        QTest::addColumn<bool>("raisesInvalidUrl");
        QTest::newRow("no documents directory") << true << true << true;
        QTest::newRow("no readable image") << false << false << false;
    }
    void stopsEarlyWithoutCallingTheCompletion()
    {
        QFETCH(bool, documentsIsAFile);
        QFETCH(bool, imagesReadable);
        QFETCH(bool, raisesInvalidUrl);
        TestEnvironment environment;
        if (documentsIsAFile) {
            QDir(environment.documentsDir()).removeRecursively();
            QFile file(environment.documentsDir());
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QList<QUrl> images = writeImages(environment.home(), {QSize(64, 48)});
        if (!imagesReadable)
            QFile::resize(images[0].toLocalFile(), 0);
        PassRecord record;
        StdoutCapture console;
        const auto error = writeBackgroundMovie(RgbColor::blueColor(), images, [&record](const Expected<QUrl> &) {
            QMutexLocker lock(&record.mutex);
            record.completions << QUrl();
        });
        QVERIFY(error);
        QCOMPARE(error->error == ConstructionError::invalidURL, raisesInvalidUrl);
        QCOMPARE(console.lines().last(), error->reason);
        QTest::qWait(300);
        QVERIFY(record.completed().isEmpty());
        QVERIFY(!QFile::exists(environment.documentsDir() + QStringLiteral("/background.mov")));
        if (!imagesReadable)
            QVERIFY(error->reason.startsWith(
                QStringLiteral("Unable to write the background movie: none of the 1 capture images")));
    }

    void printsSizesWithAFraction_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 1920.0 << QStringLiteral("1920.0");
        QTest::newRow("zero") << 0.0 << QStringLiteral("0.0");
        QTest::newRow("half") << 900.5 << QStringLiteral("900.5");
        QTest::newRow("shortest exact") << 0.1 << QStringLiteral("0.1");
    }
    void printsSizesWithAFraction()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(decimalWithFraction(value), text);
    }
};

QTEST_MAIN(TestFrameWriter)
#include "tst_framewriter.moc"
