#include "app/TrayIcon.h"

#include "CaptureRoads.h"
#include "TestEnvironment.h"
#include "capture/Brisel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

using glintmere::AutostartEntry;
using glintmere::Brisel;
using glintmere::TrayIcon;

namespace {

// What the user sees of the icon: its centre is the red record dot while recording.
bool showsRecordDot(const TrayIcon &tray)
{
    const QImage image = tray.systemTrayIcon().icon().pixmap(22, 22).toImage();
    const QColor centre = image.pixelColor(image.width() / 2, image.height() / 2);
    return centre.red() > 200 && centre.green() < 80 && centre.blue() < 80;
}

// The warning sign: an amber centre.
bool showsWarningSign(const TrayIcon &tray)
{
    const QImage image = tray.systemTrayIcon().icon().pixmap(22, 22).toImage();
    const QColor centre = image.pixelColor(image.width() / 2, image.height() * 2 / 3 + 2);
    const QColor side = image.pixelColor(image.width() / 2 - 4, image.height() * 2 / 3 + 2);
    return side.red() > 200 && side.green() > 120 && side.blue() < 60 && centre.isValid();
}

} // namespace

class TestTrayIcon : public QObject
{
    Q_OBJECT

    TestEnvironment m_env;

private slots:
    void followsTheEngineWhoeverSwitchesIt_data()
    {
        QTest::addColumn<bool>("fromTray");
        QTest::newRow("engine switched by the window") << false;
        QTest::newRow("engine switched from the tray menu") << true;
    }
    void followsTheEngineWhoeverSwitchesIt()
    {
        QFETCH(bool, fromTray);
        Brisel engine(sessionRoadHere());
        TrayIcon tray(engine, AutostartEntry(QStringLiteral("/usr/bin/glintmere")));
        QCOMPARE(tray.systemTrayIcon().toolTip(), QStringLiteral("Glintmere — paused"));
        QVERIFY(!showsRecordDot(tray));
        QCOMPARE(tray.captureAction()->text(), QStringLiteral("Start recording"));

        fromTray ? tray.captureAction()->trigger() : engine.startCapture();
        QVERIFY(engine.isOn());
        QCOMPARE(tray.systemTrayIcon().toolTip(), QStringLiteral("Glintmere — recording"));
        QVERIFY(showsRecordDot(tray));
        QCOMPARE(tray.captureAction()->text(), QStringLiteral("Stop recording"));

        fromTray ? tray.captureAction()->trigger() : engine.stopCapture();
        QVERIFY(!engine.isOn());
        QCOMPARE(tray.systemTrayIcon().toolTip(), QStringLiteral("Glintmere — paused"));
        QVERIFY(!showsRecordDot(tray));
        QCOMPARE(tray.captureAction()->text(), QStringLiteral("Start recording"));
    }

    void showsAnEngineAlreadyRecording()
    {
        Brisel engine(sessionRoadHere());
        engine.startCapture();
        TrayIcon tray(engine, AutostartEntry(QStringLiteral("/usr/bin/glintmere")));
        QVERIFY(showsRecordDot(tray));
        engine.stopCapture();
    }

    // A problem (failing saves, capture impossible) shows as a warning sign with its
    // text, over either capture state, until it is gone.
    void aProblemShowsAWarningUntilItIsGone()
    {
        Brisel engine(sessionRoadHere());
        TrayIcon tray(engine, AutostartEntry(QStringLiteral("/usr/bin/glintmere")));
        engine.startCapture();
        tray.showProblem(QStringLiteral("Captures are not being saved: disk full"));
        QVERIFY(showsWarningSign(tray));
        QCOMPARE(
            tray.systemTrayIcon().toolTip(), QStringLiteral("Glintmere — Captures are not being saved: disk full"));
        engine.stopCapture();
        QVERIFY(showsWarningSign(tray));
        engine.startCapture();
        tray.showProblem(QString());
        QVERIFY(showsRecordDot(tray));
        QCOMPARE(tray.systemTrayIcon().toolTip(), QStringLiteral("Glintmere — recording"));
        engine.stopCapture();

        engine.setBlockedReason(QStringLiteral("the store is read-only"));
        QVERIFY(!tray.captureAction()->isEnabled());
    }

    void asksTheShellToOpenTheWindowAndToQuit()
    {
        Brisel engine(sessionRoadHere());
        TrayIcon tray(engine, AutostartEntry(QStringLiteral("/usr/bin/glintmere")));
        QSignalSpy open(&tray, &TrayIcon::openWindowRequested);
        QSignalSpy quit(&tray, &TrayIcon::quitRequested);
        tray.openAction()->trigger();
        QCOMPARE(open.size(), 1);
        QCOMPARE(quit.size(), 0);
        tray.quitAction()->trigger();
        QCOMPARE(quit.size(), 1);
    }

    void pausesForAWhileAndShowsUntilWhen_data()
    {
        QTest::addColumn<int>("action");
        QTest::newRow("5 minutes") << 0;
        QTest::newRow("1 hour") << 1;
        QTest::newRow("until tomorrow") << 2;
    }
    void pausesForAWhileAndShowsUntilWhen()
    {
        QFETCH(int, action);
        Brisel engine(sessionRoadHere());
        TrayIcon tray(engine, AutostartEntry(QStringLiteral("/usr/bin/glintmere")));
        tray.pauseActions().at(action)->trigger();
        QVERIFY(engine.isOn() && engine.isPaused());
        QVERIFY(!showsRecordDot(tray));
        const QString until = engine.pauseText(); // "Paused until 14:05"
        QVERIFY(until.startsWith("Paused until "));
        QCOMPARE(tray.systemTrayIcon().toolTip(), "Glintmere — " + until);
        QCOMPARE(tray.captureAction()->text(), "Resume recording (p" + until.mid(1) + ")");
        if (action == 2)
            QCOMPARE(engine.pausedUntil().toLocalTime(), QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)));

        tray.captureAction()->trigger(); // resumes now
        QVERIFY(engine.isOn() && !engine.isPaused());
        QVERIFY(showsRecordDot(tray));
        engine.stopCapture();
    }

    // A disk almost full holds capture off as a pause does; the tray says which.
    void aFullDiskShowsAsItsOwnPause()
    {
        // A reserve larger than any disk: every firing finds the disk almost full.
        qputenv("GLINTMERE_DISK_RESERVE_BYTES", "1152921504606846976");
        const auto restoreReserve = qScopeGuard([] { qunsetenv("GLINTMERE_DISK_RESERVE_BYTES"); });
        Brisel engine(sessionRoadHere());
        engine.setCaptureIntervalForTesting(std::chrono::milliseconds(50));
        TrayIcon tray(engine, AutostartEntry(QStringLiteral("/usr/bin/glintmere")));
        engine.startCapture();
        QTRY_VERIFY(engine.isPausedForDisk());
        QVERIFY(!showsRecordDot(tray));
        QCOMPARE(tray.systemTrayIcon().toolTip(), QStringLiteral("Glintmere — Paused: disk almost full"));
        QCOMPARE(tray.captureAction()->text(), QStringLiteral("Stop recording"));
        engine.pauseFor(5);
        QVERIFY(tray.systemTrayIcon().toolTip().endsWith("; disk almost full"));
        QVERIFY(tray.captureAction()->text().startsWith("Resume recording (paused until "));
        engine.stopCapture();
        QCOMPARE(tray.systemTrayIcon().toolTip(), QStringLiteral("Glintmere — paused"));
    }

    void startAtLoginFollowsTheEntryOnDisk()
    {
        Brisel engine(sessionRoadHere());
        TrayIcon tray(engine, AutostartEntry(QStringLiteral("/usr/bin/glintmere")));
        QAction *startAtLogin = tray.startAtLoginAction();
        QVERIFY(!startAtLogin->isChecked());

        startAtLogin->trigger();
        QVERIFY(QFile::exists(AutostartEntry::path()));
        QVERIFY(
            TrayIcon(engine, AutostartEntry(QStringLiteral("/usr/bin/glintmere"))).startAtLoginAction()->isChecked());
        startAtLogin->trigger();
        QVERIFY(!QFile::exists(AutostartEntry::path()));

        // The entry cannot be written: the menu shows the truth, not the wish.
        QVERIFY(QDir(m_env.home() + "/.config/autostart").removeRecursively());
        QFile blocker(m_env.home() + "/.config/autostart");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        startAtLogin->trigger();
        QVERIFY(!startAtLogin->isChecked());
        QVERIFY(blocker.remove());
    }

    void closingTheWindowQuitsWhereNoTrayIsHosted()
    {
        // The offscreen platform hosts no tray, like a desktop without a panel.
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        Brisel engine(sessionRoadHere());
        QWindow window;
        const auto tray = glintmere::attachTrayIcon(engine, window);
        // A tray may come later: whether to quit is asked when the window closes.
        QVERIFY(!QApplication::quitOnLastWindowClosed());
        QTimer::singleShot(0, &window, [&window] {
            QCloseEvent close;
            QCoreApplication::sendEvent(&window, &close);
        });
        QTimer::singleShot(10000, qApp, [] { QCoreApplication::exit(1); });
        QCOMPARE(QApplication::exec(), 0); // ended by the quit, not by the timer
    }
};

QTEST_MAIN(TestTrayIcon)
#include "tst_trayicon.moc"
