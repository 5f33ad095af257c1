#include "CaptureRun.h"
#include "PortalStack.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "fixtures/TestPattern.h"

#include "capture/PortalScreenSource.h"
#include "capture/ScreenCapture.h"
#include "capture/ScreenCastToken.h"
#include "core/Settings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

using namespace glintmere;
using namespace std::chrono_literals;

// The portal source against the real xdg-desktop-portal, with a fake desktop behind it.
class TestPortalScreenSource : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<PortalStack> m_stack;

    static PortalScreenSource::Timing testTiming()
    {
        PortalScreenSource::Timing timing;
        timing.answerWait = 20s;
        timing.sessionWait = 10s;
        timing.frameWait = 5s;
        return timing;
    }

    QDBusMessage callControl(const QString &method, const QList<QVariant> &arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(PortalStack::backendName),
            QStringLiteral("/org/glintmere/FakeScreenCast"), QStringLiteral("org.glintmere.FakeScreenCast"), method);
        call.setArguments(arguments);
        return QDBusConnection::sessionBus().call(call);
    }
    uint controlCount(const QString &method) { return callControl(method).arguments().value(0).toUInt(); }
    void configure(uint startResponse, const QString &format, QSize size)
    {
        callControl(QStringLiteral("Configure"), {startResponse, format, size.width(), size.height()});
    }
    // The monitors the next granted session shares, in the order the portal lists them.
    void shareMonitors(const QList<QRect> &monitors)
    {
        QList<int> rectangles;
        for (const QRect &monitor : monitors)
            rectangles << monitor.x() << monitor.y() << monitor.width() << monitor.height();
        callControl(QStringLiteral("SetMonitors"), {QVariant::fromValue(rectangles)});
    }

    // Grabs the first display of an opened source, or fails the test.
    static QImage grabFirst(PortalScreenSource &source)
    {
        const auto displays = source.activeDisplays();
        if (!displays) {
            qWarning() << displays.error();
            return {};
        }
        const auto image = source.grab(displays->first());
        if (!image)
            qWarning() << image.error();
        return image ? image.value() : QImage();
    }

private slots:
    void initTestCase()
    {
        m_environment = std::make_unique<TestEnvironment>();
        m_stack = std::make_unique<PortalStack>(m_environment->home() + QStringLiteral("/stack"));
        QVERIFY2(m_stack->isUp(), qPrintable(m_stack->error()));
    }

    void cleanupTestCase() { m_stack.reset(); }

    void init()
    {
        configure(0, QStringLiteral("BGRx"), QSize(640, 360));
        shareMonitors({});
        callControl(QStringLiteral("HoldStart"), {false});
    }

    void cleanup()
    {
        // Every source closes its session when capture stops or the source goes.
        QTRY_COMPARE(controlCount(QStringLiteral("OpenSessions")), 0u);
    }

    void grabsTheScreenInEachPixelFormat_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QSize>("size");
        QTest::newRow("BGRx") << "BGRx" << QSize(640, 360);
        QTest::newRow("BGRA") << "BGRA" << QSize(320, 240);
        QTest::newRow("RGBx, odd size") << "RGBx" << QSize(333, 187);
        QTest::newRow("RGBA") << "RGBA" << QSize(256, 144);
    }
    void grabsTheScreenInEachPixelFormat()
    {
        QFETCH(QString, format);
        QFETCH(QSize, size);
        configure(0, format, size);
        PortalScreenSource source(testTiming());
        source.captureStarted();
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        QCOMPARE(displays->size(), 1);
        QCOMPARE(displays->first().geometry.size(), size);
        // The pointer is not part of a screenshot.
        QCOMPARE(controlCount(QStringLiteral("LastCursorMode")), 1u);

        const auto image = source.grab(displays->first());
        QVERIFY2(image, qPrintable(image.error()));
        QCOMPARE(image->size(), size);
        QCOMPARE(image->format(), QImage::Format_RGB32);
        QCOMPARE(meanChannelDifference(image.value(), screenTestPattern(size)), 0.0);
        QCOMPARE(qAlpha(image->pixel(0, 0)), 255); // the padding byte was zero

        // A later tick takes the newest frame from the same session and writes it as JPEG.
        const uint starts = controlCount(QStringLiteral("StartCalls"));
        QTemporaryDir dir;
        std::optional<CaptureResult> capture;
        QStringList lines;
        {
            StdoutCapture console;
            capture = firstOf(takeScreenshots(dir.path() + QLatin1Char('/'), source));
            lines = console.lines();
        }
        QVERIFY2(capture, qPrintable(lines.join(QLatin1Char('\n'))));
        QCOMPARE(lines, QStringList {QStringLiteral("Taking screenshot")});
        const QImage written(capture->location.toLocalFile(), "JPEG");
        QCOMPARE(written.size(), size);
        const double difference = meanChannelDifference(written, screenTestPattern(size));
        QVERIFY2(difference < 3.0, qPrintable(QString::number(difference)));
        QCOMPARE(controlCount(QStringLiteral("StartCalls")), starts);
        source.captureStopped();
    }

    void theCaptureCommandRecordsThePortalsScreens_data()
    {
        QTest::addColumn<QList<QRect>>("monitors");
        QTest::newRow("one screen") << QList<QRect> {QRect(0, 0, 480, 270)};
        QTest::newRow("two monitors") << QList<QRect> {QRect(0, 0, 480, 270), QRect(480, 0, 320, 180)};
    }
    void theCaptureCommandRecordsThePortalsScreens()
    {
        QFETCH(QList<QRect>, monitors);
        configure(0, QStringLiteral("RGBx"), monitors.first().size());
        shareMonitors(monitors);
        // A capture never replaces a file of its second: each row takes a second of its own.
        const qint64 started = QDateTime::currentSecsSinceEpoch();
        QTRY_VERIFY(QDateTime::currentSecsSinceEpoch() > started);
        QProcess glintmere;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("GLINTMERE_SCREEN_SOURCE"), QStringLiteral("portal"));
        glintmere.setProcessEnvironment(environment);
        glintmere.start(qEnvironmentVariable("GLINTMERE_TEST_BINARY_DIR") + QStringLiteral("/src/glintmere"),
            {QStringLiteral("capture")});
        QVERIFY(glintmere.waitForFinished(120000));
        const QString output = QString::fromUtf8(glintmere.readAllStandardOutput());
        QVERIFY2(glintmere.exitCode() == 0, qPrintable(output + QString::fromUtf8(glintmere.readAllStandardError())));
        const QStringList lines = output.split(QLatin1Char('\n'));
        QVERIFY2(lines.first() == QLatin1String("Taking screenshot"), qPrintable(output));
        const auto captureLines = lines.filter(QRegularExpression(QStringLiteral("^Capture: ")));
        QVERIFY2(captureLines.size() == monitors.size(), qPrintable(output));
        for (qsizetype i = 0; i < monitors.size(); ++i) {
            const QString file = captureLines[i].mid(int(qstrlen("Capture: ")));
            QVERIFY2(file.endsWith(QStringLiteral("_%1.jpg").arg(i + 1)), qPrintable(file));
            const QImage written(file, "JPEG");
            const QSize size = monitors[i].size();
            QCOMPARE(written.size(), size);
            const double difference = meanChannelDifference(written, screenTestPattern(size));
            QVERIFY2(difference < 3.0, qPrintable(QString::number(difference)));
        }
    }

    void restoresTheChoiceWithTheSavedToken()
    {
        QFile::remove(settingsFilePath());
        QImage image;
        QString printed;
        {
            StdoutCapture output; // QtTest reports on stdout too: no checks while it is redirected
            {
                PortalScreenSource first(testTiming());
                image = grabFirst(first);
            }
            printed = output.text();
        }
        QVERIFY(!image.isNull());
        const QString token = loadScreenCastRestoreToken();
        QVERIFY(!token.isEmpty());
        // The token lets anyone holding it record the screen: the user's eyes only.
        struct stat status
        {
        };
        QCOMPARE(::stat(QFile::encodeName(settingsFilePath()).constData(), &status), 0);
        QCOMPARE(status.st_mode & 0777, 0600u);
        QVERIFY(!printed.contains(token));

        const uint restoredBefore = controlCount(QStringLiteral("RestoredSelections"));
        QTRY_COMPARE(controlCount(QStringLiteral("OpenSessions")), 0u);
        {
            PortalScreenSource second(testTiming());
            QVERIFY(!grabFirst(second).isNull());
        }
        QCOMPARE(controlCount(QStringLiteral("RestoredSelections")), restoredBefore + 1);
        QVERIFY(!loadScreenCastRestoreToken().isEmpty());
    }

    void aSingleMonitorTokenIsForgotten()
    {
        // A choice granted before several monitors were asked for must be made again.
        saveScreenCastRestoreToken({});
        QVERIFY(makeSettingsFilePrivate());
        appSettings()->setValue(QStringLiteral("ScreenCast/restoreToken"), QStringLiteral("old"));
        appSettings()->sync();
        QVERIFY(loadScreenCastRestoreToken().isEmpty());
        QVERIFY(!appSettings()->contains(QStringLiteral("ScreenCast/restoreToken")));
    }

    void aGarbledTokenIsReplaced()
    {
        saveScreenCastRestoreToken(QStringLiteral("not a token"));
        PortalScreenSource source(testTiming());
        QVERIFY(!grabFirst(source).isNull());
        QVERIFY(loadScreenCastRestoreToken() != QLatin1String("not a token"));
    }

    void aRefusalIsNotAskedAgainUntilRestart_data()
    {
        QTest::addColumn<uint>("startResponse");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << 1u << "permission to record the screen was refused";
        QTest::newRow("failed") << 2u << "the desktop did not allow recording the screen";
    }
    void aRefusalIsNotAskedAgainUntilRestart()
    {
        QFETCH(uint, startResponse);
        QFETCH(QString, message);
        configure(startResponse, QStringLiteral("BGRx"), QSize(640, 360));
        PortalScreenSource source(testTiming());
        source.captureStarted();
        const uint startsBefore = controlCount(QStringLiteral("StartCalls"));
        auto displays = source.activeDisplays();
        QVERIFY(!displays);
        QVERIFY2(displays.error().startsWith(message), qPrintable(displays.error()));
        const uint startsAfterRefusal = controlCount(QStringLiteral("StartCalls"));
        QVERIFY(startsAfterRefusal <= startsBefore + 1);

        // The next ticks fail at once and ask nothing.
        for (int tick = 0; tick < 2; ++tick) {
            displays = source.activeDisplays();
            QVERIFY(!displays);
            QVERIFY2(
                displays.error().contains(QLatin1String("switch capture off and on")), qPrintable(displays.error()));
        }
        QCOMPARE(controlCount(QStringLiteral("StartCalls")), startsAfterRefusal);

        // Switching capture off and on asks again.
        configure(0, QStringLiteral("BGRx"), QSize(640, 360));
        source.captureStopped();
        source.captureStarted();
        QVERIFY(!grabFirst(source).isNull());
        QCOMPARE(controlCount(QStringLiteral("StartCalls")), startsAfterRefusal + 1);
        source.captureStopped();
    }

    void aTickAfterStopOpensNoSession()
    {
        PortalScreenSource source(testTiming());
        source.captureStarted();
        QVERIFY(!grabFirst(source).isNull());
        source.captureStopped();
        QTRY_COMPARE(controlCount(QStringLiteral("OpenSessions")), 0u);
        // A tick that was already running when capture stopped finds nothing to record.
        const uint starts = controlCount(QStringLiteral("StartCalls"));
        const auto displays = source.activeDisplays();
        QVERIFY(!displays);
        QCOMPARE(displays.error(), QStringLiteral("capture was switched off"));
        QCOMPARE(controlCount(QStringLiteral("StartCalls")), starts);
        QCOMPARE(controlCount(QStringLiteral("OpenSessions")), 0u);
    }

    void theStreamGoingAwayEndsTheCapture()
    {
        PortalScreenSource source(testTiming());
        source.captureStarted();
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        QVERIFY(source.grab(displays->first()));

        callControl(QStringLiteral("RemoveNode"));
        QTRY_VERIFY(!source.grab(displays->first()));
        const uint starts = controlCount(QStringLiteral("StartCalls"));
        const auto after = source.activeDisplays();
        QVERIFY(!after);
        QVERIFY2(after.error().contains(QLatin1String("switch capture off and on")), qPrintable(after.error()));
        QCOMPARE(controlCount(QStringLiteral("StartCalls")), starts);
        source.captureStopped();
    }

    void theDesktopEndingTheSessionEndsTheCapture()
    {
        PortalScreenSource source(testTiming());
        QVERIFY(!grabFirst(source).isNull());
        const uint starts = controlCount(QStringLiteral("StartCalls"));
        callControl(QStringLiteral("EndSession"));
        QTRY_VERIFY(!source.activeDisplays());
        const auto after = source.activeDisplays();
        QVERIFY(!after);
        QVERIFY2(
            after.error().startsWith(QLatin1String("the desktop ended the screen cast")), qPrintable(after.error()));
        QCOMPARE(controlCount(QStringLiteral("StartCalls")), starts);
    }

    void everySharedMonitorIsCaptured()
    {
        // Listed right-hand monitor first: the numbers follow the desktop's layout.
        const QRect left(0, 0, 640, 360);
        const QRect right(640, 0, 320, 240);
        shareMonitors({right, left});
        PortalScreenSource source(testTiming());
        source.captureStarted();
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        QVERIFY(callControl(QStringLiteral("LastMultiple")).arguments().value(0).toBool());
        QCOMPARE(displays->size(), 2);
        QCOMPARE(displays->at(0).geometry, left);
        QCOMPARE(displays->at(0).number, 1);
        QCOMPARE(displays->at(1).geometry, right);
        QCOMPARE(displays->at(1).number, 2);

        QTemporaryDir dir;
        const CaptureRun run = runCapture(dir.path() + QLatin1Char('/'), source);
        QCOMPARE(run.lines, QStringList {QStringLiteral("Taking screenshot")});
        QCOMPARE(run.results.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const CaptureResult &capture = run.results[i];
            const QSize size = displays->at(i).geometry.size();
            QCOMPARE(capture.monitor, i + 1);
            QVERIFY2(capture.location.toLocalFile().endsWith(QStringLiteral("_%1.jpg").arg(i + 1)),
                qPrintable(capture.location.toLocalFile()));
            const QImage written(capture.location.toLocalFile(), "JPEG");
            QCOMPARE(written.size(), size);
            const double difference = meanChannelDifference(written, screenTestPattern(size));
            QVERIFY2(difference < 3.0, qPrintable(QString::number(difference)));
        }
        source.captureStopped();
    }

    void aMonitorWhoseStreamEndsIsDroppedAlone()
    {
        shareMonitors({QRect(0, 0, 640, 360), QRect(640, 0, 320, 240)});
        PortalScreenSource source(testTiming());
        source.captureStarted();
        QTemporaryDir dir;
        const QString prefix = dir.path() + QLatin1Char('/');
        qint64 moment = 1647250205000; // a second of its own for each tick
        const CaptureClock nextSecond = [&moment] { return moment += 1000; };
        QCOMPARE(runCapture(prefix, source, nextSecond).results.size(), 2);
        const uint starts = controlCount(QStringLiteral("StartCalls"));

        // The tick that finds monitor 1's stream gone says so; monitor 2 keeps its number.
        callControl(QStringLiteral("RemoveMonitor"), {0});
        CaptureRun run;
        QDeadlineTimer deadline(10000);
        do
            run = runCapture(prefix, source, nextSecond);
        while (run.lines.size() == 1 && !deadline.hasExpired());
        QVERIFY2(run.lines.size() == 2, qPrintable(run.lines.join(QLatin1Char('\n'))));
        QVERIFY2(run.lines[1].startsWith(QLatin1String("No capture of monitor 1 this time: the screen cast")),
            qPrintable(run.lines[1]));
        QCOMPARE(run.results.size(), 1);
        QCOMPARE(run.results.first().monitor, 2);
        QCOMPARE(run.results.first().picture.size(), QSize(320, 240));

        // Once: later ticks record monitor 2 alone, in the same session.
        run = runCapture(prefix, source, nextSecond);
        QCOMPARE(run.lines, QStringList {QStringLiteral("Taking screenshot")});
        QCOMPARE(run.results.size(), 1);
        QCOMPARE(run.results.first().monitor, 2);
        QVERIFY(run.results.first().location.toLocalFile().endsWith(QLatin1String("_2.jpg")));
        QCOMPARE(controlCount(QStringLiteral("StartCalls")), starts);

        // With the last stream gone the recording ends, until capture is switched on again.
        callControl(QStringLiteral("RemoveMonitor"), {1});
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        QTRY_VERIFY(!source.grab(displays->first()));
        const auto after = source.activeDisplays();
        QVERIFY(!after);
        QVERIFY2(after.error().contains(QLatin1String("switch capture off and on")), qPrintable(after.error()));
        source.captureStopped();
    }

    void aNewFrameSizeReachesTheNextGrab()
    {
        PortalScreenSource source(testTiming());
        source.captureStarted();
        const auto displays = source.activeDisplays();
        QVERIFY2(displays, qPrintable(displays.error()));
        QCOMPARE(source.grab(displays->first())->size(), QSize(640, 360));

        const QSize larger(800, 450);
        callControl(QStringLiteral("Resize"), {larger.width(), larger.height()});
        QImage image;
        QTRY_VERIFY((image = source.grab(displays->first()).value()).size() == larger);
        QCOMPARE(meanChannelDifference(image, screenTestPattern(larger)), 0.0);
        source.captureStopped();
    }

    void anAnswerFromAnotherPeerIsIgnored()
    {
        callControl(QStringLiteral("HoldStart"), {true});
        PortalScreenSource::Timing timing = testTiming();
        timing.sessionWait = 300ms;
        PortalScreenSource source(timing);
        source.captureStarted();
        QString handle;
        QTRY_VERIFY(!(handle = callControl(QStringLiteral("HeldStart")).arguments().value(0).toString()).isEmpty());

        // Any peer may emit a signal on the request's path; only the portal's answer counts.
        {
            QDBusConnection forger
                = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("forger"));
            QDBusMessage forged = QDBusMessage::createSignal(
                handle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"));
            forged << 0u << QVariantMap();
            QVERIFY(forger.send(forged));
            forger.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.Peer"),
                QStringLiteral("Ping")));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("forger"));
        auto displays = source.activeDisplays();
        QVERIFY(!displays);
        QCOMPARE(displays.error(), QStringLiteral("still waiting for permission to record the screen"));

        // The real answer, a refusal, still decides.
        configure(1, QStringLiteral("BGRx"), QSize(640, 360));
        callControl(QStringLiteral("ReleaseStart"));
        QTRY_VERIFY(
            source.activeDisplays().error().startsWith(QLatin1String("permission to record the screen was refused")));
        source.captureStopped();
    }
};

QTEST_GUILESS_MAIN(TestPortalScreenSource)
#include "tst_portalscreensource.moc"
