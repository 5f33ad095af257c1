#include "capture/ScreenCapture.h"
#include "capture/XcbScreenSource.h"

#include "CaptureRun.h"
#include "TestWindow.h"
#include "XvfbServer.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace glintmere;

namespace {

// Squares of distinct flat colours: exact after a grab, and close after JPEG.
QImage blockPattern(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    const int block = 64; // whole JPEG blocks, so that only quantisation differs
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int bx = x / block, by = y / block;
            line[x] = qRgb((bx * 37) % 256, (by * 53) % 256, ((bx + by) * 91) % 256);
        }
    }
    return image;
}

double meanAbsoluteDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto *p = reinterpret_cast<const QRgb *>(x.constScanLine(row));
        const auto *q = reinterpret_cast<const QRgb *>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                + std::abs(qBlue(p[col]) - qBlue(q[col]));
    }
    return sum / (3.0 * x.width() * x.height());
}

// Whether this process still maps a System V shared-memory segment (a grab's).
bool mapsSharedSegment()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/SYSV");
}

const qint64 fixedMoment = 1647250205999; // 2022-03-14 09:30:05.999 UTC

} // namespace

class TestXcbScreenSource : public QObject
{
    Q_OBJECT

private slots:
    void capturesEveryMonitor_data()
    {
        QTest::addColumn<QStringList>("serverArguments");
        QTest::addColumn<bool>("twoMonitors");
        QTest::addColumn<QRect>("captured");
        // The right-hand monitor is primary, so it comes first although the server
        // lists the left one's output first.
        QTest::newRow("two monitors, shared memory") << QStringList() << true << QRect(600, 0, 1000, 900);
        QTest::newRow("two monitors, without MIT-SHM")
            << QStringList {"-extension", "MIT-SHM"} << true << QRect(600, 0, 1000, 900);
        QTest::newRow("without RandR: the root window")
            << QStringList {"-extension", "RANDR"} << false << QRect(0, 0, 1600, 900);
    }
    void capturesEveryMonitor()
    {
        QFETCH(QStringList, serverArguments);
        QFETCH(bool, twoMonitors);
        QFETCH(QRect, captured);

        XvfbServer server(QSize(1600, 900), 24, serverArguments);
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        if (twoMonitors) {
            QVERIFY2(server.run("xrandr", {"--setmonitor", "left", "600/150x900/225+0+0", "screen"}),
                qPrintable(server.error()));
            QVERIFY2(server.run("xrandr", {"--setmonitor", "*right", "1000/250x900/225+600+0", "none"}),
                qPrintable(server.error()));
        }
        // Known blocks on each monitor, in other orders.
        const QImage leftPattern = blockPattern(QSize(600, 900)).mirrored(true, false);
        TestWindow left(server, QPoint(0, 0), leftPattern);
        QVERIFY2(left.isShown(), qPrintable(left.error()));
        const QImage pattern = blockPattern(captured.size());
        TestWindow blocks(server, captured.topLeft(), pattern);
        QVERIFY2(blocks.isShown(), qPrintable(blocks.error()));

        XcbScreenSource source(server.display().toLocal8Bit());
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        QCOMPARE(displays->size(), twoMonitors ? 2 : 1);
        QCOMPARE(displays->first().geometry, captured);

        const auto grabbed = source.grab(displays->first());
        QVERIFY2(grabbed, qPrintable(grabbed.error()));
        QCOMPARE(grabbed->format(), QImage::Format_RGB32);
        QVERIFY(grabbed.value() == pattern);
        // Between captures the screen's pixels are held in no shared segment.
        QVERIFY(!mapsSharedSegment());

        QTemporaryDir dir;
        const CaptureRun run = runCapture(dir.path() + "/", source, [] { return fixedMoment; });
        QCOMPARE(run.lines, QStringList {"Taking screenshot"});
        QVERIFY(run.result);
        QCOMPARE(run.results.size(), twoMonitors ? 2 : 1);
        QVERIFY(!mapsSharedSegment());
        if (twoMonitors) {
            // The second monitor is a capture of the same second, from its own place in the segment.
            const CaptureResult &second = run.results[1];
            QCOMPARE(second.monitor, 2);
            QCOMPARE(second.location, QUrl::fromLocalFile(dir.path() + "/1647250205_2.jpg"));
            QCOMPARE(second.time, run.result->time);
            const QImage leftWritten(second.location.toLocalFile());
            QCOMPARE(leftWritten.size(), QSize(600, 900));
            QVERIFY2(
                meanAbsoluteDifference(leftWritten, leftPattern) < 3.0, "the second file does not show its monitor");
        }
        QCOMPARE(run.result->location, QUrl::fromLocalFile(dir.path() + "/1647250205_1.jpg"));
        QCOMPARE(run.result->time, MediaTime::make(1647250205, 1));
        const QImage written(run.result->location.toLocalFile());
        QCOMPARE(written.size(), captured.size());
        QVERIFY2(meanAbsoluteDifference(written, pattern) < 3.0, "the file does not show the captured display");
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(run.result->location.toLocalFile()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
    }

    // A monitor removed between the listing and the grab loses its picture, found with
    // the second window list; the other stands.
    void aMonitorRemovedDuringTheGrabLosesItsPicture()
    {
        XvfbServer server(QSize(1600, 900));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        QVERIFY2(server.run("xrandr", {"--setmonitor", "*left", "800/200x900/225+0+0", "screen"}),
            qPrintable(server.error()));
        QVERIFY2(server.run("xrandr", {"--setmonitor", "right", "800/200x900/225+800+0", "none"}),
            qPrintable(server.error()));
        XcbScreenSource source(server.display().toLocal8Bit());
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        QCOMPARE(displays->size(), 2);
        QVERIFY2(server.run("xrandr", {"--delmonitor", "right"}), qPrintable(server.error()));

        const auto grabbed = source.grabDisplaysBetweenWindowLists(displays.value());
        QVERIFY2(grabbed, qPrintable(grabbed.error()));
        QCOMPARE(grabbed->images.size(), 2);
        QVERIFY2(grabbed->images[0], qPrintable(grabbed->images[0].error()));
        QCOMPARE(grabbed->images[0]->size(), QSize(800, 900));
        QVERIFY(!grabbed->images[1]);
        QCOMPARE(grabbed->images[1].error(), QStringLiteral("monitor right went away during the capture"));
        // The next listing follows the change.
        QCOMPARE(source.activeDisplays()->size(), 1);
    }

    // Unplugging a monitor renumbers none of the others; one plugged in takes the lowest
    // number free, and the files follow the numbers.
    void monitorsKeepTheirNumbersWhileOthersComeAndGo()
    {
        XvfbServer server(QSize(1800, 600));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        const auto addMonitor = [&](const QString &name, int x, const QString &output) {
            return server.run("xrandr", {"--setmonitor", name, QStringLiteral("600/150x600/150+%1+0").arg(x), output});
        };
        QVERIFY2(addMonitor("*a", 0, "screen"), qPrintable(server.error()));
        QVERIFY2(addMonitor("b", 600, "none"), qPrintable(server.error()));
        QVERIFY2(addMonitor("c", 1200, "none"), qPrintable(server.error()));
        XcbScreenSource source(server.display().toLocal8Bit());
        const auto numbers = [&] {
            QMap<QString, int> byName;
            const auto displays = source.activeDisplays();
            for (const DisplayInfo &display : displays.value())
                byName.insert(display.name, display.number);
            return byName;
        };
        QMap<QString, int> expected = numbers();
        QCOMPARE(expected.value("a"), 1); // the primary
        QCOMPARE(QSet<int>({expected.value("b"), expected.value("c")}), QSet<int>({2, 3}));

        QVERIFY2(server.run("xrandr", {"--delmonitor", "b"}), qPrintable(server.error()));
        const int freed = expected.take("b");
        QCOMPARE(numbers(), expected);
        QTemporaryDir dir;
        const CaptureRun run = runCapture(dir.path() + "/", source, [] { return fixedMoment; });
        QCOMPARE(run.results.size(), 2);
        QCOMPARE(run.results[1].monitor, expected.value("c"));
        QCOMPARE(run.results[1].location,
            QUrl::fromLocalFile(dir.path() + QStringLiteral("/1647250205_%1.jpg").arg(expected.value("c"))));

        QVERIFY2(addMonitor("d", 600, "none"), qPrintable(server.error()));
        expected.insert("d", freed);
        QCOMPARE(numbers(), expected);
        QVERIFY2(server.run("xrandr", {"--delmonitor", "c"}), qPrintable(server.error()));
        QVERIFY2(server.run("xrandr", {"--delmonitor", "d"}), qPrintable(server.error()));
        QVERIFY2(addMonitor("e", 1200, "none"), qPrintable(server.error()));
        QCOMPARE(numbers(), (QMap<QString, int> {{"a", 1}, {"e", 2}}));
    }

    // The connection's set-up still tells the old size; the capture follows the new one.
    void followsAScreenResizedAfterConnecting()
    {
        XvfbServer server(QSize(1600, 900));
        QVERIFY2(server.isRunning(), qPrintable(server.error()));
        XcbScreenSource source(server.display().toLocal8Bit());
        QVERIFY(source.activeDisplays());
        // With its one output off the screen has no monitor left: the root window is the display.
        QVERIFY2(server.run("xrandr", {"--output", "screen", "--off", "--fb", "800x600"}), qPrintable(server.error()));
        const QImage pattern = blockPattern(QSize(800, 600));
        TestWindow blocks(server, QPoint(0, 0), pattern);
        QVERIFY2(blocks.isShown(), qPrintable(blocks.error()));

        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        QCOMPARE(displays->first().geometry, QRect(0, 0, 800, 600));
        const auto grabbed = source.grab(displays->first());
        QVERIFY2(grabbed, qPrintable(grabbed.error()));
        QVERIFY(grabbed.value() == pattern);
        // Between captures the screen's pixels are held in no shared segment.
        QVERIFY(!mapsSharedSegment());
    }

    void failsWithoutAServerItCanRead_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("error");
        QTest::newRow("DISPLAY unset") << "unset"
                                       << "error: no X display is set";
        QTest::newRow("no X server") << "absent"
                                     << "error: cannot connect to the X server at :65123";
        QTest::newRow("server gone since the last capture") << "gone"
                                                            << "error: lost the connection to the X server";
        QTest::newRow("16-bit screen") << "16-bit"
                                       << "error: the X screen has 16-bit colour depth";
    }
    void failsWithoutAServerItCanRead()
    {
        QFETCH(QString, situation);
        QFETCH(QString, error);
        std::optional<XvfbServer> server;
        QByteArray display = ":65123";
        if (situation == "gone" || situation == "16-bit") {
            server.emplace(QSize(640, 480), situation == "16-bit" ? 16 : 24);
            QVERIFY2(server->isRunning(), qPrintable(server->error()));
            display = server->display().toLocal8Bit();
        }
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        if (situation == "unset") {
            qunsetenv("DISPLAY");
            display.clear();
        }
        XcbScreenSource source(display);
        QTemporaryDir dir;
        if (situation == "gone") {
            QVERIFY(source.activeDisplays());
            server->stop();
        }
        const CaptureRun run = runCapture(dir.path() + "/", source, [] { return fixedMoment; });
        if (situation == "unset")
            qputenv("DISPLAY", savedDisplay);
        QCOMPARE(run.lines.size(), 2);
        QCOMPARE(run.lines[0], QStringLiteral("Taking screenshot"));
        QVERIFY2(run.lines[1].startsWith(error), qPrintable(run.lines[1]));
        QVERIFY(!run.result);
        QVERIFY(QDir(dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestXcbScreenSource)
#include "tst_xcbscreensource.moc"
