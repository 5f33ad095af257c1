#include "capture/Brisel.h"
#include "capture/LogindLockHint.h"
#include "capture/SessionLock.h"

#include "CaptureRoads.h"
#include "StdoutCapture.h"
#include "TestEnvironment.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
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

const QString login1 = QStringLiteral("org.freedesktop.login1");
const QString managerPath = QStringLiteral("/org/freedesktop/login1");
const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/c7");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");

// logind's manager: finds this process's session by its pid or, for a process outside
// any session, by the session's id.
class FakeLogindManager : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    bool knowsPid = true;

public slots:
    QDBusObjectPath GetSessionByPID(uint)
    {
        if (!knowsPid)
            sendErrorReply(
                QStringLiteral("org.freedesktop.login1.NoSessionForPID"), QStringLiteral("not in a session"));
        return QDBusObjectPath(sessionPath);
    }
    QDBusObjectPath GetSession(const QString &id)
    {
        if (id != QLatin1String("c7"))
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"), QStringLiteral("no such session"));
        return QDBusObjectPath(sessionPath);
    }
};

// The session: LockedHint, announced through PropertiesChanged as logind does.
class FakeLogindSession : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)

public:
    explicit FakeLogindSession(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }
    bool lockedHint() const { return m_locked; }
    void setLockedHint(bool locked)
    {
        m_locked = locked;
        m_bus.send(changedSignal(locked));
    }
    static QDBusMessage changedSignal(bool locked)
    {
        return QDBusMessage::createSignal(sessionPath, "org.freedesktop.DBus.Properties", "PropertiesChanged")
            << sessionInterface << QVariantMap {{"LockedHint", locked}} << QStringList();
    }

private:
    QDBusConnection m_bus;
    bool m_locked = false;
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

// The session lock is followed from the screen saver on the session bus and from
// logind's hint on the system bus, and only from them; the engine's ticks take no
// capture while it is locked.
class TestSessionLock : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;

    // A connection to no bus at all, as where no system bus runs.
    static QDBusConnection noBus() { return QDBusConnection(QStringLiteral("no bus")); }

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

        SessionLock lock(bus.connect("glintmere"), noBus());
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

    // Locked while either the screen saver or logind's hint for this session says so.
    void followsLogindsLockedHint_data()
    {
        QTest::addColumn<bool>("foundByPid");
        QTest::newRow("session of this process") << true;
        QTest::newRow("session named by XDG_SESSION_ID") << false;
    }
    void followsLogindsLockedHint()
    {
        QFETCH(bool, foundByPid);
        qputenv("XDG_SESSION_ID", "c7");
        PrivateBus sessionBus;
        PrivateBus systemBus;
        QVERIFY(sessionBus.isRunning() && systemBus.isRunning());
        QDBusConnection desktop = sessionBus.connect("desktop");
        FakeScreenSaver saver;
        QVERIFY(desktop.registerObject(
            screenSaverPath, &saver, QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        QVERIFY(desktop.registerService(screenSaverInterface));
        QDBusConnection logind = systemBus.connect("logind");
        FakeLogindManager manager;
        manager.knowsPid = foundByPid;
        FakeLogindSession session(logind);
        QVERIFY(logind.registerObject(managerPath, &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(logind.registerObject(sessionPath, &session, QDBusConnection::ExportAllProperties));
        QVERIFY(logind.registerService(login1));
        session.setLockedHint(true); // locked before Glintmere starts

        SessionLock lock(sessionBus.connect("glintmere"), systemBus.connect("glintmere-system"));
        QSignalSpy changes(&lock, &SessionLock::lockedChanged);
        QTRY_VERIFY(lock.isLocked());
        session.setLockedHint(false);
        QTRY_VERIFY(!lock.isLocked());

        emit saver.ActiveChanged(true);
        QTRY_VERIFY(lock.isLocked());
        // The two buses keep no order between them: the hint is seen before the saver ends.
        const auto *hint = lock.findChild<LogindLockHint *>();
        QVERIFY(hint);
        session.setLockedHint(true);
        QTRY_VERIFY(hint->isLocked());
        emit saver.ActiveChanged(false); // logind still says locked
        QTest::qWait(200);
        QVERIFY(lock.isLocked());
        session.setLockedHint(false);
        QTRY_VERIFY(!lock.isLocked());
        QCOMPARE(changes.size(), 4);

        // Another client sending logind's signal is not logind.
        QDBusConnection impostor = systemBus.connect("impostor");
        impostor.send(FakeLogindSession::changedSignal(true));
        session.setLockedHint(false); // no change: a round trip for the impostor's signal
        QTest::qWait(200);
        QVERIFY(!lock.isLocked());
        QCOMPARE(changes.size(), 4);
        qunsetenv("XDG_SESSION_ID");
    }

    void noScreenSaverNorLogindMeansUnlocked()
    {
        PrivateBus bus;
        QVERIFY(bus.isRunning());
        SessionLock lock(bus.connect("glintmere"), bus.connect("glintmere-system"));
        SessionLock withoutSystemBus(bus.connect("glintmere-2"), noBus());
        QTest::qWait(200);
        QVERIFY(!lock.isLocked());
        QVERIFY(!withoutSystemBus.isLocked());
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

        Brisel brisel(sessionRoadHere());
        brisel.setSessionLockForTesting(std::make_unique<SessionLock>(bus.connect("glintmere"), noBus()));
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
