#include "capture/Brisel.h"
#include "capture/SessionLock.h"

#include "StdoutCapture.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace glintmere;
using namespace std::chrono_literals;

namespace {

const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString screenSaverInterface = QStringLiteral("org.freedesktop.ScreenSaver");

// The desktop's screen saver as far as Glintmere sees it: GetActive and ActiveChanged.
class FakeScreenSaver : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    bool active = false;

public slots:
    bool GetActive() { return active; }

signals:
    void ActiveChanged(bool active);
};

// A private session bus: dbus-daemon prints its address and runs until killed.
class PrivateBus
{
public:
    PrivateBus()
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
            {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (m_daemon.waitForStarted(10000) && m_daemon.waitForReadyRead(10000))
            m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~PrivateBus()
    {
        for (const QString &name : m_names)
            QDBusConnection::disconnectFromBus(name);
        m_daemon.kill();
        m_daemon.waitForFinished(5000);
    }
    bool isRunning() const { return !m_address.isEmpty(); }
    QDBusConnection connect(const QString &name)
    {
        m_names.append(name);
        return QDBusConnection::connectToBus(m_address, name);
    }

private:
    QProcess m_daemon;
    QString m_address;
    QStringList m_names;
};

} // namespace

// The session lock is followed from the screen saver on the session bus, and only
// from it; the engine's ticks take no capture while it is locked.
class TestSessionLock : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;

private slots:
    void initTestCase() { qputenv("GLINTMERE_SCREEN_SOURCE", "null"); }

    void followsTheScreenSaverOnly()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        QDBusConnection desktop = bus.connect("desktop");
        FakeScreenSaver saver;
        saver.active = true; // locked before Glintmere starts
        QVERIFY(desktop.registerObject(
            screenSaverPath, &saver, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(desktop.registerService(screenSaverInterface));

        SessionLock lock(bus.connect("glintmere"));
        QTRY_VERIFY(lock.isLocked());

        emit saver.ActiveChanged(false);
        QTRY_VERIFY(!lock.isLocked());

        // Another client sending the same signal is not the screen saver.
        QDBusConnection impostor = bus.connect("impostor");
        QSignalSpy changes(&lock, &SessionLock::lockedChanged);
        impostor.send(QDBusMessage::createSignal(screenSaverPath, screenSaverInterface, "ActiveChanged") << true);
        emit saver.ActiveChanged(true); // sent after, so its arrival proves the other was seen
        QTRY_COMPARE(changes.size(), 1);
        emit saver.ActiveChanged(false);
        QTRY_COMPARE(changes.size(), 2);
        impostor.send(QDBusMessage::createSignal(screenSaverPath, screenSaverInterface, "ActiveChanged") << true);
        emit saver.ActiveChanged(false); // no change: a round trip for the impostor's signal
        QTest::qWait(200);
        QCOMPARE(changes.size(), 2);
        QVERIFY(!lock.isLocked());
    }

    void noScreenSaverMeansUnlocked()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        SessionLock lock(bus.connect("glintmere"));
        QTest::qWait(200);
        QVERIFY(!lock.isLocked());
    }

    void ticksTakeNoCaptureWhileLocked()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        QDBusConnection desktop = bus.connect("desktop");
        FakeScreenSaver saver;
        QVERIFY(desktop.registerObject(
            screenSaverPath, &saver, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(desktop.registerService(screenSaverInterface));

        Brisel brisel;
        brisel.setSessionLockForTesting(std::make_unique<SessionLock>(bus.connect("glintmere")));
        brisel.setCaptureIntervalForTesting(100ms);
        QStringList whileLocked;
        QStringList afterUnlock;
        QString shownWhileLocked;
        QString shownAfterUnlock = QStringLiteral("unset");
        bool holdingOffWhileLocked = false;
        {
            StdoutCapture console;
            emit saver.ActiveChanged(true);
            QTRY_VERIFY(brisel.isSessionLocked());
            brisel.startCapture();
            QTest::qWait(500);
            whileLocked = console.lines();
            shownWhileLocked = brisel.pauseText();
            holdingOffWhileLocked = brisel.isHoldingOff();
            emit saver.ActiveChanged(false);
            QTRY_VERIFY(!brisel.isSessionLocked());
            shownAfterUnlock = brisel.pauseText();
            QTRY_VERIFY(console.lines().filter("Timer output: ").size() >= 2);
            brisel.stopCapture();
            afterUnlock = console.lines();
        }
        QVERIFY(brisel.isOn() == false);
        QCOMPARE(whileLocked, QStringList {"Session locked: no captures until it is unlocked"});
        // The toolbar and the tray say why nothing is recorded.
        QCOMPARE(shownWhileLocked, QStringLiteral("Paused: session locked"));
        QVERIFY(holdingOffWhileLocked);
        QCOMPARE(shownAfterUnlock, QString());
        QVERIFY(afterUnlock.contains("Session unlocked: capturing again"));
    }
};

QTEST_GUILESS_MAIN(TestSessionLock)
#include "tst_sessionlock.moc"
