#include "capture/Brisel.h"

#include "StdoutCapture.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <functional>

using glintmere::Brisel;
using namespace std::chrono_literals;

namespace {

// Runs `work` with the console captured and returns the lines it printed; the test's
// own comparisons come afterwards, so that their messages reach the log.
QStringList consoleDuring(const std::function<void()> &work)
{
    StdoutCapture console;
    work();
    return console.lines();
}

qsizetype ticksStarted(const QStringList &lines)
{
    return std::count_if(lines.begin(), lines.end(),
                         [](const QString &line) { return line.startsWith(QStringLiteral("Timer output: ")); });
}

} // namespace

// The engine's switch and timer. There is no screen in this session (the null screen
// source), so every tick stops after its failed screenshot and nothing is stored.
class TestBrisel : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;

private slots:
    void initTestCase() { qputenv("GLINTMERE_SCREEN_SOURCE", "null"); }

    void switchingOnAndOffFollowsIsOn()
    {
        Brisel brisel;
        QSignalSpy changes(&brisel, &Brisel::isOnChanged);
        QStringList console = consoleDuring([&] {
            brisel.startCapture();
            brisel.startCapture();
            brisel.stopCapture();
            brisel.stopCapture();
        });
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes[0][0].toBool(), true);
        QCOMPARE(changes[1][0].toBool(), false);
        QVERIFY(!brisel.isOn());
        // Stopping while off still says so.
        QCOMPARE(console, QStringList({QStringLiteral("Stopping glintmere."), QStringLiteral("Stopping glintmere.")}));
    }

    void offAgainWithinTheIntervalTakesNoCapture()
    {
        Brisel brisel;
        brisel.setCaptureIntervalForTesting(400ms);
        const QStringList console = consoleDuring([&] {
            brisel.startCapture();
            QTest::qWait(150);
            brisel.stopCapture();
            QTest::qWait(1000);
        });
        QCOMPARE(console, QStringList{QStringLiteral("Stopping glintmere.")});
    }

    // A second start replaces the timer: one rhythm, counted from the second call. Two
    // timers would tick about twice as often.
    void startingTwiceRunsOneTimer()
    {
        Brisel brisel;
        brisel.setCaptureIntervalForTesting(1000ms);
        const QStringList console = consoleDuring([&] {
            brisel.startCapture();
            QTest::qWait(500);
            brisel.startCapture();
            QTest::qWait(2400); // ticks at 1.0 s and 2.0 s after the second start
            brisel.stopCapture();
            QTest::qWait(200);
        });
        QCOMPARE(ticksStarted(console), 2);
    }

    // A tick whose screenshot fails prints its lines in order and stores nothing; the
    // next tick runs all the same.
    void failedScreenshotEndsOnlyThatTick()
    {
        Brisel brisel;
        brisel.setCaptureIntervalForTesting(400ms);
        const QStringList console = consoleDuring([&] {
            brisel.startCapture();
            QTest::qWait(1000);
            brisel.stopCapture();
            QTest::qWait(300);
        });
        QCOMPARE(ticksStarted(console), 2);
        const QRegularExpression date(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\+0000$"));
        for (int tick = 0; tick < 2; ++tick) {
            const QStringList lines = console.mid(tick * 6, 6);
            QCOMPARE(lines.size(), 6);
            QCOMPARE(lines[0], QStringLiteral("false"));
            QVERIFY2(lines[1].startsWith(QStringLiteral("Timer output: ")), qPrintable(lines[1]));
            QVERIFY2(date.match(lines[1].mid(14)).hasMatch(), qPrintable(lines[1]));
            QCOMPARE(lines[2], QStringLiteral("Starting screenshot capture: ") + lines[1].mid(14));
            QCOMPARE(lines[3], QStringLiteral("Taking screenshot"));
            QVERIFY2(lines[4].startsWith(QStringLiteral("error: ")), qPrintable(lines[4]));
            QCOMPARE(lines[5], QStringLiteral("No url created for screenshot"));
        }
        QCOMPARE(console.last(), QStringLiteral("Stopping glintmere."));
    }

    // A pause keeps the engine on without a capture, outlives the engine (a restart),
    // and ends by itself; the toggle ends it too.
    void pauseSkipsTicksSurvivesARestartAndEnds()
    {
        QDateTime until;
        QStringList console = consoleDuring([&] {
            Brisel brisel;
            brisel.setCaptureIntervalForTesting(100ms);
            brisel.pauseFor(60);
            QVERIFY(brisel.isOn()); // switched on by the pause
            QVERIFY(brisel.isPaused());
            until = brisel.pausedUntil();
            QTest::qWait(400);
        });
        QCOMPARE(ticksStarted(console), 0);
        QVERIFY2(console.first().startsWith("Capture paused until "), qPrintable(console.first()));
        QVERIFY(until > QDateTime::currentDateTimeUtc().addSecs(50 * 60));

        {
            Brisel restarted;
            QCOMPARE(restarted.pausedUntil(), until);
            QVERIFY(restarted.pauseText().startsWith("Paused until "));
            restarted.setCaptureIntervalForTesting(100ms);
            console = consoleDuring([&] {
                restarted.startCapture();
                QTest::qWait(300);
            });
            QCOMPARE(ticksStarted(console), 0);
            console = consoleDuring([&] {
                restarted.toggleCapture(); // resumes, stays on
                QTest::qWait(300);
            });
            QVERIFY(restarted.isOn() && !restarted.isPaused());
            QVERIFY(ticksStarted(console) >= 1);
            QVERIFY(console.contains("Capture resumed"));
            consoleDuring([&] { restarted.stopCapture(); });
        }
        QVERIFY(!Brisel().isPaused()); // the resume was saved too

        console = consoleDuring([&] {
            Brisel brisel;
            QSignalSpy changes(&brisel, &Brisel::pauseChanged);
            brisel.pauseUntil(QDateTime::currentDateTimeUtc().addMSecs(300));
            QVERIFY(brisel.isPaused());
            QTRY_VERIFY(!brisel.isPaused()); // by itself
            QCOMPARE(changes.size(), 2);
            brisel.stopCapture();
        });
        QVERIFY(console.contains("Capture resumed"));
    }
};

QTEST_MAIN(TestBrisel)
#include "tst_brisel.moc"
