#include "MovieProbe.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TestImages.h"

#include "core/AppEvents.h"
#include "core/FfmpegHandles.h"
#include "core/SystemLog.h"
#include "export/DayExport.h"
#include "export/FrameCompositor.h"
#include "export/RunningExport.h"
#include "store/CaptureDecoder.h"

#include <QDir>
#include <QLockFile>
#include <QMutex>
#include <QRandomGenerator>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <turbojpeg.h>

using namespace glintmere;

namespace {

const QRgb blue = qRgb(0, 0, 255);
const QRgb white = qRgb(255, 255, 255);

// Everything one export tells the rest of the program.
struct ExportRecord
{
    ExportRecord()
    {
        for (const QString &name : {AppEvents::startingMovieCreation, AppEvents::progressMovieCreation,
                 AppEvents::urlForMovieCreated, AppEvents::failedMovieCreation})
            AppEvents::defaultCenter().observe(name, &context, [this](const AppEvent &event) { events << event; });
        SystemLog::defaultLog().setSink([this](SystemLog::Level level, const QString &message) {
            QMutexLocker lock(&mutex);
            log << (level == SystemLog::Level::error ? QStringLiteral("error: ") : QStringLiteral("info: ")) + message;
        });
    }
    ~ExportRecord() { SystemLog::defaultLog().setSink({}); }

    ExportFinished finished()
    {
        return [this](const ExportOutcome &result) { outcomes << result; };
    }
    QStringList logged()
    {
        QMutexLocker lock(&mutex);
        return log;
    }
    QStringList eventNames() const
    {
        QStringList names;
        for (const AppEvent &event : events)
            names << event.name;
        return names;
    }
    bool waitForOutcome()
    {
        return QTest::qWaitFor([&] { return !outcomes.isEmpty(); }, 60000);
    }

    QObject context;
    QList<AppEvent> events;
    QList<ExportOutcome> outcomes;
    QMutex mutex;
    QStringList log;
};

QUrl writeImage(const QString &directory, const QString &name, const QImage &image, int subsampling = TJSAMP_420)
{
    const QString path = QDir(directory).filePath(name);
    writeJpeg(image, path, subsampling);
    return QUrl::fromLocalFile(path);
}

QList<QUrl> whiteImages(const QString &directory, int count)
{
    QList<QUrl> images;
    for (int i = 0; i < count; ++i)
        images << writeImage(directory, QStringLiteral("%1_1.jpg").arg(2000 + i), solidImage(QSize(64, 48), Qt::white));
    return images;
}

QString finalMovie(const TestEnvironment &environment)
{
    return environment.documentsDir() + QStringLiteral("/fancy_export.mov");
}

} // namespace

class TestTimelapseExport : public QObject
{
    Q_OBJECT

private slots:
    void composesEachCaptureOverItsFrame()
    {
        TestEnvironment environment;
        const QString home = environment.home();
        // Frame size 64 x 48 from the first capture.
        QImage larger = solidImage(QSize(128, 96), Qt::green);
        larger.fill(Qt::green);
        for (int y = 48; y < 96; ++y)
            for (int x = 0; x < 128; ++x)
                larger.setPixel(x, y, x < 64 ? white : qRgb(0, 0, 0));
        const QList<QUrl> images {
            writeImage(home, QStringLiteral("a_1.jpg"), solidImage(QSize(64, 48), Qt::white)),
            writeImage(home, QStringLiteral("b_1.jpg"), solidImage(QSize(32, 24), Qt::red)),
            // Only its lower-left 64 x 48 (white) shows; green above and black right are cut off.
            writeImage(home, QStringLiteral("c_1.jpg"), larger),
            writeImage(home, QStringLiteral("d_1.jpg"), solidImage(QSize(30, 21), Qt::yellow), TJSAMP_444),
        };

        ExportRecord record;
        StdoutCapture console;
        exportImages(images, QStringLiteral("test day"), record.finished());
        QVERIFY(record.waitForOutcome());
        QVERIFY2(record.outcomes.first().movie, qPrintable(record.outcomes.first().failure));
        const QUrl movieUrl = QUrl::fromLocalFile(finalMovie(environment));
        QCOMPARE(*record.outcomes.first().movie, movieUrl);

        // Events: progress per frame, non-decreasing, as 32-bit floats ending at 1; then the movie.
        QVERIFY(record.events.size() >= 2);
        QCOMPARE(record.events.last().name, AppEvents::urlForMovieCreated);
        QCOMPARE(record.events.last().object, QVariant(movieUrl));
        float previous = 0;
        for (const AppEvent &event : record.events.mid(0, record.events.size() - 1)) {
            QCOMPARE(event.name, AppEvents::progressMovieCreation);
            QCOMPARE(event.object.metaType().id(), int(QMetaType::Float));
            QVERIFY(event.object.toFloat() >= previous && event.object.toFloat() > 0);
            previous = event.object.toFloat();
        }
        QCOMPARE(previous, 1.0f);
        QCOMPARE(record.logged().last(), QStringLiteral("info: Fancy movie exported: ") + movieUrl.toString());

        // Console: the first pass, the compositing step, the removal line, four lines per frame.
        const QStringList lines = console.lines();
        const qsizetype urlLine = lines.indexOf(QStringLiteral("Url is: ")
            + QUrl::fromLocalFile(environment.documentsDir() + QStringLiteral("/background.mov")).toString());
        QCOMPARE(urlLine, 3);
        QCOMPARE(lines.mid(4, 3),
            (QStringList {QStringLiteral("Creating composition"), QStringLiteral("Exporting movie"),
                QStringLiteral("Could not remove file \u201Cfancy_export.mov\u201D couldn\u2019t be removed because "
                               "there is no such file.")}));
        QCOMPARE(lines.size(), 7 + 4 * 4);
        for (int k = 0; k < 4; ++k) {
            const QStringList frame = lines.mid(7 + 4 * k, 4);
            QCOMPARE(frame[0], QStringLiteral("Starting frame: %1").arg(k));
            QVERIFY2(frame[1].startsWith(QStringLiteral("request comp time: {value = ")), qPrintable(frame[1]));
            QCOMPARE(frame[2], QStringLiteral("uris count: 4"));
            QCOMPARE(frame[3], QStringLiteral("Finished frame: %1").arg(k));
        }

        const MovieProbe movie = MovieProbe::read(finalMovie(environment), {0, 1, 2, 3});
        QVERIFY2(movie.error.isEmpty(), qPrintable(movie.error));
        QCOMPARE(movie.codecName, QStringLiteral("h264"));
        QCOMPARE(movie.codecTag, QStringLiteral("avc1"));
        QCOMPARE(QSize(movie.width, movie.height), QSize(64, 48));
        QCOMPARE(movie.pixelFormat, QStringLiteral("yuv420p"));
        QCOMPARE(movie.colorSpace, QStringLiteral("bt709"));
        QCOMPARE(movie.colorPrimaries, QStringLiteral("bt709"));
        QCOMPARE(movie.colorRange, QStringLiteral("tv"));
        QVERIFY(movie.indexAtFront);
        QCOMPARE(movie.frameRateNum / double(movie.frameRateDen), 30.0);
        QCOMPARE(movie.frameSeconds.size(), 4);
        for (int k = 0; k < 4; ++k)
            QVERIFY(qAbs(movie.frameSeconds[k] - k / 30.0) < 1e-6);

        QVERIFY(closeColors(movie.pixel(0, 0, 0), white));
        QVERIFY(closeColors(movie.pixel(0, 63, 47), white));
        // The smaller capture sits at the lower-left; blue shows above and beside it.
        QVERIFY(closeColors(movie.pixel(1, 2, 45), qRgb(255, 0, 0), 20));
        QVERIFY(closeColors(movie.pixel(1, 28, 26), qRgb(255, 0, 0), 20));
        QVERIFY(closeColors(movie.pixel(1, 2, 2), blue));
        QVERIFY(closeColors(movie.pixel(1, 60, 45), blue));
        QVERIFY(closeColors(movie.pixel(1, 60, 2), blue));
        // The larger capture is cut to the frame from its lower-left corner.
        for (QPoint point : {QPoint(0, 0), QPoint(63, 0), QPoint(32, 24), QPoint(63, 47)})
            QVERIFY2(closeColors(movie.pixel(2, point.x(), point.y()), white),
                qPrintable(QString::number(movie.pixel(2, point.x(), point.y()), 16)));
        // A 4:4:4 capture of odd size, its top edge on an odd row.
        QVERIFY(closeColors(movie.pixel(3, 2, 45), qRgb(255, 255, 0), 20));
        QVERIFY(closeColors(movie.pixel(3, 40, 10), blue));

        QCOMPARE(QDir(environment.documentsDir()).entryList(QDir::Files | QDir::Hidden),
            (QStringList {QStringLiteral("background.mov"), QStringLiteral("fancy_export.mov")}));
    }

    void captureDecodedIntoTheFrameMatchesTheDrawnOne_data()
    {
        QTest::addColumn<int>("subsampling");
        QTest::addColumn<bool>("direct");
        QTest::newRow("4:2:0, straight into the frame") << int(TJSAMP_420) << true;
        QTest::newRow("4:4:4, drawn") << int(TJSAMP_444) << false;
    }
    void captureDecodedIntoTheFrameMatchesTheDrawnOne()
    {
        QFETCH(int, subsampling);
        QFETCH(bool, direct);
        TestEnvironment environment;
        // Every colour pair a chroma sample can meet, saturated ones included.
        QImage colours(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < colours.height(); ++y)
            for (int x = 0; x < colours.width(); ++x)
                colours.setPixel(x, y, QRandomGenerator::global()->generate() | (x % 5 == 0 ? 0xffffffu : 0u));
        const QUrl image = writeImage(environment.home(), QStringLiteral("colours_1.jpg"), colours, subsampling);

        const auto makeFrame = [] {
            ffmpeg::Frame frame = ffmpeg::makeFrame();
            frame->format = AV_PIX_FMT_YUV420P;
            frame->width = 64;
            frame->height = 48;
            if (av_frame_get_buffer(frame.get(), 0) < 0)
                frame.reset();
            return frame;
        };
        ffmpeg::Frame drawn = makeFrame();
        ffmpeg::Frame decodedInto = makeFrame();
        QVERIFY(drawn && decodedInto);
        fillFrame(drawn.get(), RgbColor::blueColor());
        fillFrame(decodedInto.get(), RgbColor::blueColor());

        CaptureDecoder decoder;
        auto planes = decoder.decode(image);
        QVERIFY(planes);
        drawCaptureOverFrame(drawn.get(), planes.value());
        PlaneTargets targets;
        for (int plane = 0; plane < 3; ++plane) {
            targets.planes[plane] = decodedInto->data[plane];
            targets.strides[plane] = decodedInto->linesize[plane];
        }
        targets.width = 64;
        targets.height = 48;
        auto result = decoder.decodeInto(image, targets);
        QVERIFY(result);
        QCOMPARE(!result->has_value(), direct);
        if (direct)
            convertCaptureInPlace(decodedInto.get());
        else
            drawCaptureOverFrame(decodedInto.get(), result->value());

        for (int plane = 0; plane < 3; ++plane) {
            const int rows = plane == 0 ? 48 : 24;
            const int columns = plane == 0 ? 64 : 32;
            for (int row = 0; row < rows; ++row)
                QVERIFY2(memcmp(drawn->data[plane] + row * drawn->linesize[plane],
                             decodedInto->data[plane] + row * decodedInto->linesize[plane], size_t(columns))
                        == 0,
                    qPrintable(QStringLiteral("plane %1 row %2").arg(plane).arg(row)));
        }
    }

    void badCaptureShowsTheBackground_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("reported");
        QTest::newRow("missing file") << "missing" << true;
        QTest::newRow("zero bytes") << "empty" << true;
        QTest::newRow("truncated JPEG") << "truncated" << true;
        QTest::newRow("PNG named .jpg") << "png" << true;
        QTest::newRow("16000 x 16000 header") << "huge" << true;
        QTest::newRow("1 x 1 image") << "tiny" << false;
    }
    void badCaptureShowsTheBackground()
    {
        QFETCH(QString, kind);
        QFETCH(bool, reported);
        TestEnvironment environment;
        QList<QUrl> images = whiteImages(environment.home(), 3);
        const QString bad = environment.home() + QStringLiteral("/bad_1.jpg");
        QByteArray jpeg;
        {
            QFile good(images[0].toLocalFile());
            QVERIFY(good.open(QIODevice::ReadOnly));
            jpeg = good.readAll();
        }
        QFile file(bad);
        if (kind != QLatin1String("missing"))
            QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == QLatin1String("truncated")) {
            file.write(jpeg.left(jpeg.size() / 2));
        } else if (kind == QLatin1String("png")) {
            file.close();
            QVERIFY(solidImage(QSize(64, 48), Qt::white).save(bad, "PNG"));
        } else if (kind == QLatin1String("huge")) {
            // The frame header (SOF0) claims 16000 x 16000 pixels.
            const qsizetype sof = jpeg.indexOf(QByteArray("\xff\xc0", 2));
            QVERIFY(sof > 0);
            for (int field : {5, 7}) {
                jpeg[sof + field] = char(16000 >> 8);
                jpeg[sof + field + 1] = char(16000 & 0xff);
            }
            file.write(jpeg);
        } else if (kind == QLatin1String("tiny")) {
            file.close();
            QVERIFY(writeJpeg(solidImage(QSize(1, 1), Qt::white), bad, TJSAMP_420));
        }
        file.close();
        images[1] = QUrl::fromLocalFile(bad);

        ExportRecord record;
        StdoutCapture console;
        exportImages(images, QStringLiteral("test day"), record.finished());
        QVERIFY(record.waitForOutcome());
        QVERIFY2(record.outcomes.first().movie, qPrintable(record.outcomes.first().failure));
        const QStringList naming = console.lines().filter(bad);
        QCOMPARE(naming.size(), reported ? 1 : 0);
        if (reported)
            QVERIFY2(naming.first().startsWith(
                         QStringLiteral("Unable to read capture ") + bad + QStringLiteral(" for frame 1")),
                qPrintable(naming.first()));

        const MovieProbe movie = MovieProbe::read(finalMovie(environment), {0, 1, 2});
        QCOMPARE(movie.frameSeconds.size(), 3);
        QVERIFY(closeColors(movie.pixel(0, 32, 24), white));
        QVERIFY(closeColors(movie.pixel(1, 32, 24), blue));
        QVERIFY(closeColors(movie.pixel(2, 32, 24), white));
    }

    void secondExportIsRefusedWhileOneRuns()
    {
        TestEnvironment environment;
        ExportRecord first;
        ExportRecord second;
        StdoutCapture console;
        exportImages(whiteImages(environment.home(), 40), QStringLiteral("first day"), first.finished());
        exportImages(whiteImages(environment.home(), 2), QStringLiteral("second day"), second.finished());
        QVERIFY(second.waitForOutcome());
        QVERIFY(!second.outcomes.first().movie);
        QCOMPARE(second.outcomes.first().failure,
            QStringLiteral("An export is already running; the export of second day is not started"));
        QVERIFY(console.lines().contains(second.outcomes.first().failure));

        QVERIFY(first.waitForOutcome());
        QVERIFY(first.outcomes.first().movie);
        QCOMPARE(first.eventNames().count(AppEvents::urlForMovieCreated), 1);
        QCOMPARE(MovieProbe::read(finalMovie(environment)).frameSeconds.size(), 40);
        QCOMPARE(
            MovieProbe::read(environment.documentsDir() + QStringLiteral("/background.mov")).frameSeconds.size(), 40);

        // Once it has ended, the next export runs.
        ExportRecord third;
        exportImages(whiteImages(environment.home(), 2), QStringLiteral("third day"), third.finished());
        QVERIFY(third.waitForOutcome());
        QVERIFY(third.outcomes.first().movie);
        QCOMPARE(MovieProbe::read(finalMovie(environment)).frameSeconds.size(), 2);
    }

    void dayWithoutCapturesSaysSoAndStops()
    {
        TestEnvironment environment;
        ExportRecord record;
        StdoutCapture console;
        exportImages({}, QStringLiteral("2026-01-02"), record.finished());
        QVERIFY(record.waitForOutcome());
        QVERIFY(!record.outcomes.first().movie);
        const QString failure = QStringLiteral("There are no captures on 2026-01-02 to export");
        QCOMPARE(record.outcomes.first().failure, failure);
        QCOMPARE(console.lines(), QStringList {failure});
        QTest::qWait(100);
        QCOMPARE(record.eventNames(), QStringList {AppEvents::failedMovieCreation});
        QCOMPARE(record.events.first().object, QVariant(failure));
        QVERIFY(QDir(environment.documentsDir()).isEmpty());
    }

    // An export that cannot be made says why: to its caller (the command prints it),
    // on the console, and to the views ("failed-movie-creation", the sheet shows it).
    void failureSaysWhy_data()
    {
        QTest::addColumn<QString>("setUp");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no capture readable")
            << "unreadable"
            << "Unable to write the background movie: none of the 2 capture images can be read";
        QTest::newRow("lock held by another export")
            << "locked"
            << "An export is already running; the export of test day is not started";
        QTest::newRow("lock cannot be created") << "no lock folder"
                                                << "The export of test day is not started: the folder ";
        QTest::newRow("no documents folder") << "no documents"
                                             << "Unable to write the background movie: there is no documents folder";
    }
    void failureSaysWhy()
    {
        QFETCH(QString, setUp);
        QFETCH(QString, reason);
        TestEnvironment environment;
        QList<QUrl> images = whiteImages(environment.home(), 2);
        std::unique_ptr<QLockFile> otherExport;
        const auto blockWithAFile = [](const QString &directory) {
            QDir(directory).removeRecursively();
            QFile blocker(directory);
            return blocker.open(QIODevice::WriteOnly);
        };
        if (setUp == QLatin1String("unreadable")) {
            for (const QUrl &image : images)
                QFile::resize(image.toLocalFile(), 0);
        } else if (setUp == QLatin1String("locked")) {
            QVERIFY(QDir().mkpath(environment.dataDir()));
            otherExport = std::make_unique<QLockFile>(environment.dataDir() + QStringLiteral("/export.lock"));
            QVERIFY(otherExport->tryLock(0));
        } else if (setUp == QLatin1String("no lock folder")) {
            QVERIFY(blockWithAFile(environment.dataDir()));
        } else {
            QVERIFY(blockWithAFile(environment.documentsDir()));
        }

        ExportRecord record;
        StdoutCapture console;
        exportImages(images, QStringLiteral("test day"), record.finished());
        QVERIFY(record.waitForOutcome());
        const ExportOutcome outcome = record.outcomes.first();
        QVERIFY(!outcome.movie);
        QVERIFY(!outcome.cancelled);
        QVERIFY2(outcome.failure.startsWith(reason), qPrintable(outcome.failure));
        QVERIFY2(console.lines().contains(outcome.failure), qPrintable(console.lines().join('\n')));
        QCOMPARE(record.eventNames(), QStringList {AppEvents::failedMovieCreation});
        QCOMPARE(record.events.first().object, QVariant(outcome.failure));
    }

    // Quitting under a running export: it stops, its threads have ended and its
    // unfinished movie is gone by the time the call returns, and it says so.
    void quittingCancelsTheExport()
    {
        TestEnvironment environment;
        // One capture many times: enough frames that the export is still running
        // when its first frame is reported.
        const QUrl image
            = writeImage(environment.home(), QStringLiteral("noise_1.jpg"), solidImage(QSize(320, 240), Qt::white));
        const QList<QUrl> images(3000, image);
        ExportRecord record;
        StdoutCapture console;
        exportImages(images, QStringLiteral("test day"), record.finished());
        QVERIFY(QTest::qWaitFor([&] { return record.eventNames().contains(AppEvents::progressMovieCreation); }, 60000));
        QVERIFY(record.outcomes.isEmpty());

        cancelRunningExports();
        QCOMPARE(record.outcomes.size(), 1);
        QVERIFY(record.outcomes.first().cancelled);
        QVERIFY(!record.outcomes.first().movie);
        QVERIFY(console.lines().contains(
            QStringLiteral("The export of test day is cancelled; its unfinished movie is deleted")));
        QVERIFY(!QFile::exists(environment.documentsDir() + QStringLiteral("/.fancy_export.mov.partial")));
        QVERIFY(!QFile::exists(finalMovie(environment)));

        // Nothing of it arrives later, and the next export may start at once.
        QTest::qWait(200);
        QCOMPARE(record.outcomes.size(), 1);
        QVERIFY(!record.eventNames().contains(AppEvents::urlForMovieCreated));
        QVERIFY(!record.eventNames().contains(AppEvents::failedMovieCreation));
        QVERIFY(console.lines().filter(QStringLiteral("The movie export failed")).isEmpty());
        ExportRecord next;
        exportImages(whiteImages(environment.home(), 2), QStringLiteral("next day"), next.finished());
        QVERIFY(next.waitForOutcome());
        QVERIFY(next.outcomes.first().movie);
    }

    void writeFailurePartWayStopsTheExport()
    {
        TestEnvironment environment;
        // Noise does not compress: the final movie outgrows the file size limit
        // after the small background movie has been written.
        QList<QUrl> images;
        for (int i = 0; i < 12; ++i) {
            QImage noise(256, 192, QImage::Format_RGB32);
            for (int y = 0; y < noise.height(); ++y)
                for (int x = 0; x < noise.width(); ++x)
                    noise.setPixel(x, y, QRandomGenerator::global()->generate());
            images << writeImage(environment.home(), QStringLiteral("noise%1_1.jpg").arg(i), noise);
        }
        ExportRecord record;
        StdoutCapture console;
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit previous {};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = 200 * 1024;
        setrlimit(RLIMIT_FSIZE, &limited);
        exportImages(images, QStringLiteral("test day"), record.finished());
        const bool ended = record.waitForOutcome();
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        QVERIFY(ended);

        QVERIFY(!record.outcomes.first().movie);
        QVERIFY(!record.eventNames().contains(AppEvents::urlForMovieCreated));
        // The reason reaches the caller: the write that failed, and the system's word for it.
        const QString failure = record.outcomes.first().failure;
        QVERIFY2(failure.startsWith(QStringLiteral("The movie export failed: cannot write ")), qPrintable(failure));
        QVERIFY2(failure.endsWith(QStringLiteral("File too large")), qPrintable(failure));
        QCOMPARE(record.eventNames().count(AppEvents::failedMovieCreation), 1);
        QCOMPARE(console.lines().filter(QStringLiteral("The movie export failed: ")).size(), 1);
        QCOMPARE(record.logged().filter(QStringLiteral("error: failed ")).size(), 1);
        QVERIFY(!QFile::exists(finalMovie(environment)));
        QVERIFY(!QFile::exists(environment.documentsDir() + QStringLiteral("/.fancy_export.mov.partial")));
    }
};

QTEST_MAIN(TestTimelapseExport)
#include "tst_timelapseexport.moc"
