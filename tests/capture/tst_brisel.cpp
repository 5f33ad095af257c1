#include "capture/Brisel.h"

#include "CaptureRoads.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"

#include <QLocale>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <functional>

using glintmere::Brisel;
using namespace std::chrono_literals;

namespace {

// The tests fire the timer themselves; its own interval never comes round.
constexpr std::chrono::milliseconds neverFires = std::chrono::hours(1);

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
        Brisel brisel(sessionRoadHere());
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
        Brisel brisel(sessionRoadHere());
        brisel.setCaptureIntervalForTesting(neverFires);
        bool fired = true;
        const QStringList console = consoleDuring([&] {
            brisel.startCapture();
            brisel.stopCapture();
            fired = brisel.fireTimerForTesting();
            brisel.waitForTicksForTesting();
        });
        QVERIFY(!fired);
        QCOMPARE(console, QStringList {QStringLiteral("Stopping glintmere.")});
    }

    // A second start replaces the timer: one rhythm, counted from the second call. Two
    // timers would tick about twice as often.
    void startingTwiceRunsOneTimer()
    {
        Brisel brisel(sessionRoadHere());
        brisel.setCaptureIntervalForTesting(neverFires);
        brisel.startCapture();
        brisel.startCapture();
        const auto timers = brisel.findChildren<QTimer *>();
        QCOMPARE(
            std::count_if(timers.cbegin(), timers.cend(), [](const QTimer *timer) { return timer->isActive(); }), 1);
        const QStringList console = consoleDuring([&] {
            QVERIFY(brisel.fireTimerForTesting());
            brisel.waitForTicksForTesting();
            brisel.stopCapture();
        });
        QCOMPARE(ticksStarted(console), 1);
        QVERIFY(!brisel.fireTimerForTesting()); // stopping stopped the one timer there was
    }

    // A tick whose screenshot fails prints its lines in order and stores nothing; the
    // next tick runs all the same.
    void failedScreenshotEndsOnlyThatTick()
    {
        Brisel brisel(sessionRoadHere());
        brisel.setCaptureIntervalForTesting(neverFires);
        const QStringList console = consoleDuring([&] {
            brisel.startCapture();
            for (int tick = 0; tick < 2; ++tick) {
                QVERIFY(brisel.fireTimerForTesting());
                brisel.waitForTicksForTesting();
            }
            brisel.stopCapture();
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
        bool onAndPaused = false;
        QStringList console = consoleDuring([&] {
            Brisel brisel(sessionRoadHere());
            brisel.setCaptureIntervalForTesting(100ms);
            brisel.pauseFor(60);
            onAndPaused = brisel.isOn() && brisel.isPaused() && brisel.isHoldingOff(); // switched on by the pause
            until = brisel.pausedUntil();
            QTest::qWait(400);
        });
        QVERIFY(onAndPaused);
        QCOMPARE(ticksStarted(console), 0);
        QVERIFY2(console.value(0).startsWith("Capture paused until "), qPrintable(console.join('\n')));
        QVERIFY(until > QDateTime::currentDateTimeUtc().addSecs(50 * 60));

        {
            Brisel restarted(sessionRoadHere());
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
            QVERIFY(restarted.isOn() && !restarted.isPaused() && !restarted.isHoldingOff());
            QCOMPARE(restarted.pauseText(), QString());
            QVERIFY(ticksStarted(console) >= 1);
            QVERIFY(console.contains("Capture resumed"));
            consoleDuring([&] { restarted.stopCapture(); });
        }
        QVERIFY(!Brisel(sessionRoadHere()).isPaused()); // the resume was saved too

        bool pausedAtFirst = false;
        bool endedByItself = false;
        console = consoleDuring([&] {
            Brisel brisel(sessionRoadHere());
            brisel.pauseUntil(QDateTime::currentDateTimeUtc().addMSecs(300));
            pausedAtFirst = brisel.isPaused();
            endedByItself = QTest::qWaitFor([&] { return !brisel.isPaused(); }, 5000);
            brisel.stopCapture();
        });
        QVERIFY(pausedAtFirst);
        QVERIFY(endedByItself);
        QVERIFY(console.contains("Capture resumed"));
    }

    // The user's pause and the disk guard are reasons of one held-off state: each is
    // said, the user's pause (with its end) first, and the state ends only when both have.
    void pauseAndFullDiskAreOneState_data()
    {
        QTest::addColumn<bool>("userPause");
        QTest::addColumn<bool>("diskFull");
        QTest::addColumn<QString>("expected"); // "<until>" stands for the pause's end
        QTest::newRow("recording") << false << false << "";
        QTest::newRow("paused") << true << false << "Paused until <until>";
        QTest::newRow("disk almost full") << false << true << "Paused: disk almost full";
        QTest::newRow("both") << true << true << "Paused until <until>; disk almost full";
    }
    void pauseAndFullDiskAreOneState()
    {
        QFETCH(bool, userPause);
        QFETCH(bool, diskFull);
        QFETCH(QString, expected);
        // A reserve larger than any disk: every firing finds the disk almost full.
        qputenv("GLINTMERE_DISK_RESERVE_BYTES", diskFull ? "1152921504606846976" : "0");
        const auto restoreReserve = qScopeGuard([] { qunsetenv("GLINTMERE_DISK_RESERVE_BYTES"); });

        Brisel brisel(sessionRoadHere());
        brisel.setCaptureIntervalForTesting(50ms);
        QSignalSpy changes(&brisel, &Brisel::pauseChanged);
        QString shown;
        QDateTime pausedUntil;
        bool reached = false;
        bool holdingOff = false;
        const QStringList console = consoleDuring([&] {
            brisel.startCapture();
            if (userPause)
                brisel.pauseFor(60);
            reached
                = QTest::qWaitFor([&] { return brisel.isPausedForDisk() == diskFull && changes.size() >= 1; }, 2000);
            QTest::qWait(200);
            shown = brisel.pauseText();
            pausedUntil = brisel.pausedUntil();
            holdingOff = brisel.isHoldingOff();
            if (userPause)
                brisel.resume();
            brisel.stopCapture();
        });
        QVERIFY(reached);
        QCOMPARE(brisel.isPausedForDisk(), false); // off: nothing holds
        QCOMPARE(brisel.pauseText(), QString());
        QCOMPARE(holdingOff, userPause || diskFull);
        const QDateTime end = pausedUntil.toLocalTime();
        const QString until = QLocale().toString(
            end, end.date() == QDate::currentDate() ? QStringLiteral("HH:mm") : QStringLiteral("ddd HH:mm"));
        QCOMPARE(shown, QString(expected).replace("<until>", until));
        QCOMPARE(console.contains("Paused: disk almost full"), diskFull);
        QCOMPARE(ticksStarted(console) > 0, !userPause && !diskFull);
    }
};

QTEST_MAIN(TestBrisel)
#include "tst_brisel.moc"
