#include "capture/Brisel.h"

#include "StdoutCapture.h"
#include "TestEnvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <functional>

using glintmere::Brisel;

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
        brisel.setCaptureIntervalForTesting(neverFires);
        bool fired = true;
        const QStringList console = consoleDuring([&] {
            brisel.startCapture();
            brisel.stopCapture();
            fired = brisel.fireTimerForTesting();
            brisel.waitForTicksForTesting();
        });
        QVERIFY(!fired);
        QCOMPARE(console, QStringList{QStringLiteral("Stopping glintmere.")});
    }

    // A second start replaces the timer: one rhythm, counted from the second call. Two
    // timers would tick about twice as often.
    void startingTwiceRunsOneTimer()
    {
        Brisel brisel;
        brisel.setCaptureIntervalForTesting(neverFires);
        brisel.startCapture();
        brisel.startCapture();
        const auto timers = brisel.findChildren<QTimer *>();
        QCOMPARE(std::count_if(timers.cbegin(), timers.cend(), [](const QTimer *timer) { return timer->isActive(); }), 1);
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
        Brisel brisel;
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
};

QTEST_MAIN(TestBrisel)
#include "tst_brisel.moc"
