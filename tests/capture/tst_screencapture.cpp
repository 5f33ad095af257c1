#include "capture/NullScreenSource.h"
#include "capture/PortalScreenSource.h"
#include "capture/ScreenCapture.h"
#include "capture/ScreenSource.h"
#include "capture/UnchangedScreen.h"
#include "capture/WindowAreas.h"
#include "capture/WindowExclusions.h"
#include "capture/XcbScreenSource.h"

#include "CaptureRun.h"
#include "FilePermissions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>

#include <sys/stat.h>

using namespace glintmere;

namespace {

// One display showing one flat colour, which the test may change between grabs.
class SolidScreenSource final : public ScreenSource
{
public:
    QColor colour = Qt::red;

    Expected<QList<DisplayInfo>> activeDisplays() override
    {
        return QList<DisplayInfo> {{1, QStringLiteral("solid"), QRect(0, 0, 64, 48)}};
    }
    Expected<QImage> grab(const DisplayInfo &display) override
    {
        QImage image(display.geometry.size(), QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }
};

// Two monitors side by side, the second one not primary, each in a colour of its own;
// the second can be made to fail its grab (unplugged during the capture).
class TwoMonitorSource final : public ScreenSource
{
public:
    QColor left = Qt::red;
    QColor right = Qt::blue;
    bool secondGone = false;

    Expected<QList<DisplayInfo>> activeDisplays() override
    {
        return QList<DisplayInfo> {
            {1, QStringLiteral("DP-1"), QRect(0, 0, 64, 48)}, {2, QStringLiteral("HDMI-1"), QRect(64, 0, 64, 48)}};
    }
    Expected<QImage> grab(const DisplayInfo &display) override
    {
        if (display.id == 2 && secondGone)
            return Expected<QImage>::failure(QStringLiteral("monitor HDMI-1 went away during the capture"));
        QImage image(display.geometry.size(), QImage::Format_RGB32);
        image.fill(display.id == 1 ? left : right);
        return image;
    }
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestScreenCapture : public QObject
{
    Q_OBJECT

private slots:
    // The name and the time carry the same second, whatever the clock reads.
    void namesTheFileAfterTheSecond_data()
    {
        QTest::addColumn<qint64>("clockMs");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<qint64>("second");
        QTest::newRow("x.999 gives x") << qint64(1647250205999) << "1647250205_1.jpg" << qint64(1647250205);
        QTest::newRow("the epoch") << qint64(0) << "0_1.jpg" << qint64(0);
        QTest::newRow("before 1970, toward zero") << qint64(-1500) << "-1_1.jpg" << qint64(-1);
        QTest::newRow("last 32-bit second") << qint64(2147483647999) << "2147483647_1.jpg" << qint64(2147483647);
        QTest::newRow("after 2038-01-19") << qint64(2147483648500) << "2147483648_1.jpg" << qint64(2147483648);
        QTest::newRow("year 2100") << qint64(4102444800000) << "4102444800_1.jpg" << qint64(4102444800);
    }
    void namesTheFileAfterTheSecond()
    {
        QFETCH(qint64, clockMs);
        QFETCH(QString, fileName);
        QFETCH(qint64, second);
        QTemporaryDir dir;
        SolidScreenSource source;
        const auto result = runCapture(dir.path() + "/", source, [=] { return clockMs; }).result;
        QVERIFY(result);
        QCOMPARE(result->location, QUrl::fromLocalFile(dir.filePath(fileName)));
        QCOMPARE(result->time, MediaTime::make(second, 1));
        QCOMPARE(result->time.toDateTime(), QDateTime::fromSecsSinceEpoch(second, Qt::UTC));
        QVERIFY(QFile::exists(dir.filePath(fileName)));
    }

    // The prefix is glued to the name unchanged; the location is always absolute.
    void writesWhereThePrefixSays_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("relativePath");
        QTest::newRow("empty: the working directory") << ""
                                                      << "1647250205_1.jpg";
        QTest::newRow("directory with separator") << "sub/"
                                                  << "sub/1647250205_1.jpg";
        QTest::newRow("directory without separator") << "sub"
                                                     << "sub1647250205_1.jpg";
    }
    void writesWhereThePrefixSays()
    {
        QFETCH(QString, prefix);
        QFETCH(QString, relativePath);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QString previous = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        SolidScreenSource source;
        const auto result = runCapture(prefix, source, [] { return qint64(1647250205000); }).result;
        QDir::setCurrent(previous);
        QVERIFY(result);
        QCOMPARE(result->location, QUrl::fromLocalFile(dir.filePath(relativePath)));
        QVERIFY(QFile::exists(dir.filePath(relativePath)));
    }

    // A capture file is never replaced: the later capture of a second is refused with
    // its line, and the first one's picture stays, alone and private.
    void aLaterCaptureOfTheSameSecondIsRefused()
    {
        QTemporaryDir dir;
        SolidScreenSource source;
        const auto sameSecond = [] { return qint64(1647250205000); };
        source.colour = Qt::red;
        const auto first = runCapture(dir.path() + "/", source, sameSecond).result;
        source.colour = Qt::blue;
        const CaptureRun second = runCapture(dir.path() + "/", source, sameSecond);
        QVERIFY(first);
        QVERIFY(!second.result);
        QCOMPARE(second.lines.size(), 2);
        QVERIFY2(second.lines[1].startsWith("error: ") && second.lines[1].contains("1647250205_1.jpg exists already"),
            qPrintable(second.lines[1]));
        const QImage written(first->location.toLocalFile());
        QVERIFY(qRed(written.pixel(10, 10)) > 200 && qBlue(written.pixel(10, 10)) < 50);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"1647250205_1.jpg"});
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(first->location.toLocalFile()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
    }

    // An unchanged screen is written as a second name of the previous file (one
    // inode); deleting either name keeps the other whole. A changed screen, or one
    // whose previous file has gone, gets bytes of its own.
    void anUnchangedScreenSharesThePreviousFile()
    {
        QTemporaryDir dir;
        SolidScreenSource source;
        UnchangedScreen unchanged;
        qint64 clock = 1647250205000;
        const auto take = [&] {
            StdoutCapture quiet;
            clock += 5000;
            const auto result = firstOf(takeScreenshots(
                dir.path() + "/", source, [&] { return clock; }, &unchanged));
            return result ? result->location.toLocalFile() : QString();
        };
        const auto inode = [](const QString &path) {
            struct stat status
            {
            };
            return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? qint64(status.st_ino) : qint64(-1);
        };
        const QString first = take();
        const QString second = take();
        QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
        QCOMPARE(inode(second), inode(first));
        const QByteArray bytes = readFile(first);

        QVERIFY(QFile::remove(first));
        QCOMPARE(readFile(second), bytes);
        QVERIFY(!QImage(second).isNull());

        // The previous file is gone now too: the next unchanged capture is written anew.
        QVERIFY(QFile::remove(second));
        const QString third = take();
        QCOMPARE(readFile(third), bytes);

        source.colour = Qt::blue;
        const QString fourth = take();
        QVERIFY(inode(fourth) != inode(third));
        QVERIFY(readFile(fourth) != bytes);
        // Nothing but the captures: no link left half made.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Captures of one second racing each other (two programs, or overlapping ticks):
    // exactly one file is written, by exactly one of them, and no temporary file stays.
    void racingCapturesOfOneSecondWriteOneFile()
    {
        QTemporaryDir dir;
        SolidScreenSource source;
        std::atomic<int> written {0};
        QList<QThread *> threads;
        for (int i = 0; i < 8; ++i) {
            threads << QThread::create([&] {
                if (!takeScreenshots(dir.path() + "/", source, [] { return qint64(1647250205000); }).isEmpty())
                    ++written;
            });
            threads.last()->start();
        }
        for (QThread *thread : std::as_const(threads)) {
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        QCOMPARE(written.load(), 1);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"1647250205_1.jpg"});
    }

    // Each monitor is a capture of the second of its own, named by its number; one that
    // fails alone leaves the other's capture and says so in one line.
    void everyMonitorIsACaptureOfItsOwn()
    {
        QTemporaryDir dir;
        TwoMonitorSource source;
        const auto clock = [] { return qint64(1647250205000); };
        const CaptureRun both = runCapture(dir.path() + "/", source, clock);
        QCOMPARE(both.results.size(), 2);
        for (int monitor : {1, 2}) {
            const CaptureResult &result = both.results[monitor - 1];
            QCOMPARE(result.monitor, monitor);
            QCOMPARE(
                result.location, QUrl::fromLocalFile(dir.filePath(QStringLiteral("1647250205_%1.jpg").arg(monitor))));
            QCOMPARE(result.time, MediaTime::make(1647250205, 1));
            const QImage written(result.location.toLocalFile(), "JPEG");
            QCOMPARE(written.size(), QSize(64, 48));
            const QColor centre = written.pixelColor(written.rect().center());
            QVERIFY2(monitor == 1 ? centre.red() > 200 && centre.blue() < 60 : centre.blue() > 200 && centre.red() < 60,
                qPrintable(centre.name()));
        }

        source.secondGone = true;
        const CaptureRun one = runCapture(dir.path() + "/", source, [] { return qint64(1647250210000); });
        QCOMPARE(one.results.size(), 1);
        QCOMPARE(one.results[0].monitor, 1);
        QCOMPARE(one.lines,
            (QStringList {"Taking screenshot",
                "No capture of monitor 2 this time: monitor HDMI-1 went away during the capture"}));
        QVERIFY(!QFile::exists(dir.filePath("1647250210_2.jpg")));
    }

    // An unchanged monitor shares its own previous file, never another monitor's of
    // the same pixels.
    void anUnchangedMonitorSharesItsOwnPreviousFile()
    {
        QTemporaryDir dir;
        TwoMonitorSource source;
        source.right = source.left; // both the same picture...
        UnchangedScreen unchanged;
        qint64 clock = 1647250205000;
        const auto take = [&] {
            StdoutCapture quiet;
            clock += 5000;
            return takeScreenshots(
                dir.path() + "/", source, [&] { return clock; }, &unchanged);
        };
        const auto inode = [](const CaptureResult &capture) {
            struct stat status
            {
            };
            return ::stat(QFile::encodeName(capture.location.toLocalFile()).constData(), &status) == 0
                ? qint64(status.st_ino)
                : qint64(-1);
        };
        const QList<CaptureResult> first = take();
        source.right = Qt::green; // ...then the second monitor changes
        const QList<CaptureResult> second = take();
        const QList<CaptureResult> third = take();
        QCOMPARE(first.size(), 2);
        QCOMPARE(second.size(), 2);
        QCOMPARE(third.size(), 2);
        QCOMPARE(inode(second[0]), inode(first[0]));
        QVERIFY(inode(second[1]) != inode(first[1]));
        QCOMPARE(inode(third[0]), inode(first[0]));
        QCOMPARE(inode(third[1]), inode(second[1]));
        QVERIFY(inode(third[0]) != inode(third[1]));
    }

    // The window in front of each monitor's capture: the focused one on its own
    // monitor, the topmost over the middle on the other, nothing of an excluded one.
    void eachMonitorNamesItsWindowInFront_data()
    {
        QTest::addColumn<QRect>("focusedFrame");
        QTest::addColumn<bool>("focusedExcluded");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::newRow("focused on the left") << QRect(0, 0, 60, 40) << false << "editor"
                                             << "browser";
        QTest::newRow("focused on the right") << QRect(70, 0, 20, 40) << false << "terminal"
                                              << "editor";
        QTest::newRow("focused across, middle on the right") << QRect(40, 0, 50, 40) << false << "terminal"
                                                             << "editor";
        QTest::newRow("excluded on the left") << QRect(0, 0, 60, 40) << true << ""
                                              << "browser";
        QTest::newRow("excluded across both") << QRect(40, 0, 50, 40) << true << ""
                                              << "";
    }
    void eachMonitorNamesItsWindowInFront()
    {
        QFETCH(QRect, focusedFrame);
        QFETCH(bool, focusedExcluded);
        QFETCH(QString, left);
        QFETCH(QString, right);
        const auto window = [](const QString &app, const QRect &frame, bool focused = false) {
            ScreenWindow w;
            w.appInstance = w.appClass = app;
            w.title = w.shownTitle = app + QStringLiteral(" window");
            w.frame = frame;
            w.focused = focused;
            return w;
        };
        // Bottom to top: a terminal over the left monitor, a browser over the right one.
        const QList<ScreenWindow> windows {window("terminal", QRect(0, 0, 64, 48)),
            window("browser", QRect(64, 0, 32, 48)),
            window(focusedExcluded ? "keepass" : "editor", focusedFrame, true)};
        ExclusionLists lists;
        lists.apps = {QStringLiteral("keepass")};
        const WindowExclusions exclusions(lists);
        QCOMPARE(windowInFront(windows, windows, QRect(0, 0, 64, 48), exclusions, false).appClass, left);
        QCOMPARE(windowInFront(windows, windows, QRect(64, 0, 32, 48), exclusions, false).appClass, right);
    }

    // Where each window shows on a monitor, topmost first: without what covers it,
    // in the monitor's own pixels, and nothing of a window on the other monitor.
    void windowAreasAreWhatShowsOfEach()
    {
        const auto window = [](const QRect &frame, bool opaque = true) {
            ScreenWindow w;
            w.frame = frame;
            w.opaque = opaque;
            return w;
        };
        // Bottom to top; the second monitor at x 64.
        const QList<ScreenWindow> windows {
            window(QRect(64, 0, 64, 48)), window(QRect(0, 0, 40, 48)), window(QRect(80, 10, 20, 20), false)};
        const QList<QRegion> areas = shownWindowAreas(windows, QRect(64, 0, 64, 48));
        QCOMPARE(areas.size(), 2);
        QCOMPARE(areas[0], QRegion(16, 10, 20, 20));
        QCOMPARE(areas[1], QRegion(0, 0, 64, 48).subtracted(QRegion(16, 10, 20, 20)));
        QCOMPARE(shownWindowAreas(windows, QRect(0, 0, 64, 48)), (QList<QRegion> {QRegion(0, 0, 40, 48)}));
    }

    void unwritableDirectoryKeepsTheExistingFile()
    {
        QTemporaryDir dir;
        const QString existing = dir.filePath("1647250205_1.jpg");
        {
            QFile file(existing);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("earlier capture");
        }
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        SolidScreenSource source;
        CaptureRun run;
        const bool dropped = runWithFilePermissionsEnforced(
            [&] { run = runCapture(dir.path() + "/", source, [] { return qint64(1647250205000); }); });
        const auto &result = run.result;
        const auto &lines = run.lines;
        QVERIFY(dropped);
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QVERIFY(!result);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("Taking screenshot"));
        QVERIFY2(lines[1].startsWith("error: ") && lines[1].contains("exists already"), qPrintable(lines[1]));
        QCOMPARE(readFile(existing), QByteArray("earlier capture"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"1647250205_1.jpg"});
    }

    // Only a killed write's temporary file that nobody has touched for a while goes;
    // captures, a write that may still be running and the user's own files stay.
    void interruptedWritesAreRemovedOnceStale()
    {
        QTemporaryDir dir;
        const QDateTime now = QDateTime::currentDateTime();
        const auto make = [&](const QString &name, const QDateTime &modified) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("partial");
            file.flush(); // a later flush would set the time again
            QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
        };
        make("1647250205_1.jpg.aB3xYz", now.addSecs(-3600)); // killed an hour ago
        make("-5_1.jpg.Q1w2E3", now.addSecs(-3600)); // before 1970
        make("1647250205_2.jpg.Rt5Yu6", now.addSecs(-3600)); // a second monitor's
        make("1647250210_1.jpg.Zz9Yy8", now); // still being written
        make("1647250205_1.jpg", now.addSecs(-3600));
        make("notes.jpg.aB3xYz", now.addSecs(-3600));
        make("1647250205_1.jpg.toolong1", now.addSecs(-3600));
        QCOMPARE(removeInterruptedCaptureWrites(dir.path(), now.addSecs(-60)), 3);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
            (QStringList {
                "1647250205_1.jpg", "1647250205_1.jpg.toolong1", "1647250210_1.jpg.Zz9Yy8", "notes.jpg.aB3xYz"}));
    }

    void loaderPicksTheSource_data()
    {
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<QByteArray>("display");
        QTest::addColumn<bool>("x11");
        QTest::newRow("DISPLAY set") << QByteArray() << QByteArray(":7") << true;
        QTest::newRow("no DISPLAY") << QByteArray() << QByteArray() << false;
        QTest::newRow("forced null") << QByteArray("null") << QByteArray(":7") << false;
        QTest::newRow("forced x11") << QByteArray("x11") << QByteArray() << true;
        QTest::newRow("unknown name: as if unset") << QByteArray("vnc") << QByteArray(":7") << true;
    }
    void loaderPicksTheSource()
    {
        QFETCH(QByteArray, forced);
        QFETCH(QByteArray, display);
        QFETCH(bool, x11);
        const QByteArray savedDisplay = qgetenv("DISPLAY");
        const QByteArray savedWayland = qgetenv("WAYLAND_DISPLAY");
        const QByteArray savedSessionType = qgetenv("XDG_SESSION_TYPE");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
        qputenv("GLINTMERE_SCREEN_SOURCE", forced);
        qputenv("DISPLAY", display);
        if (forced == "vnc")
            QTest::ignoreMessage(QtWarningMsg, "GLINTMERE_SCREEN_SOURCE must be x11, portal or null, not \"vnc\"");
        const auto source = ScreenSource::createForSession();
        qputenv("DISPLAY", savedDisplay);
        qputenv("WAYLAND_DISPLAY", savedWayland);
        qputenv("XDG_SESSION_TYPE", savedSessionType);
        qunsetenv("GLINTMERE_SCREEN_SOURCE");
        QCOMPARE(dynamic_cast<XcbScreenSource *>(source.get()) != nullptr, x11);
        QCOMPARE(dynamic_cast<NullScreenSource *>(source.get()) != nullptr, !x11);
    }

    // Wayland sessions set DISPLAY too (XWayland), yet only the portal sees the screen.
    void loaderPicksThePortalInWaylandSessions_data()
    {
        QTest::addColumn<QByteArray>("forced");
        QTest::addColumn<QByteArray>("waylandDisplay");
        QTest::addColumn<QByteArray>("sessionType");
        QTest::addColumn<bool>("portal");
        QTest::newRow("WAYLAND_DISPLAY") << QByteArray() << QByteArray("wayland-0") << QByteArray() << true;
        QTest::newRow("XDG_SESSION_TYPE=wayland") << QByteArray() << QByteArray() << QByteArray("wayland") << true;
        QTest::newRow("X11 session") << QByteArray() << QByteArray() << QByteArray("x11") << false;
        QTest::newRow("forced portal") << QByteArray("portal") << QByteArray() << QByteArray() << true;
        QTest::newRow("forced x11 in Wayland") << QByteArray("x11") << QByteArray("wayland-0") << QByteArray() << false;
    }
    void loaderPicksThePortalInWaylandSessions()
    {
        QFETCH(QByteArray, forced);
        QFETCH(QByteArray, waylandDisplay);
        QFETCH(QByteArray, sessionType);
        QFETCH(bool, portal);
        const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
        qputenv("GLINTMERE_SCREEN_SOURCE", forced);
        qputenv("DISPLAY", ":7");
        qputenv("WAYLAND_DISPLAY", waylandDisplay);
        qputenv("XDG_SESSION_TYPE", sessionType);
        const auto source = ScreenSource::createForSession();
        qunsetenv("GLINTMERE_SCREEN_SOURCE");
        qputenv("DISPLAY", saved[0]);
        qputenv("WAYLAND_DISPLAY", saved[1]);
        qputenv("XDG_SESSION_TYPE", saved[2]);
        QCOMPARE(dynamic_cast<PortalScreenSource *>(source.get()) != nullptr, portal);
        QCOMPARE(dynamic_cast<XcbScreenSource *>(source.get()) != nullptr, !portal);
    }

    void noDisplaysWritesNothing()
    {
        qputenv("GLINTMERE_SCREEN_SOURCE", "null");
        const auto source = ScreenSource::createForSession();
        qunsetenv("GLINTMERE_SCREEN_SOURCE");
        QTemporaryDir dir;
        const CaptureRun run = runCapture(dir.path() + "/", *source);
        QVERIFY(!run.result);
        QCOMPARE(run.lines, (QStringList {"Taking screenshot", "error: no displays"}));
        QVERIFY(QDir(dir.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestScreenCapture)
#include "tst_screencapture.moc"
