#include "app/QuitOnSignal.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace glintmere;

// A logout's SIGTERM (or a HUP, or Ctrl+C) quits through the event loop, so what
// hangs on aboutToQuit runs; after the object goes, the default action is back.
class TestQuitOnSignal : public QObject
{
    Q_OBJECT

private slots:
    void signalQuitsThroughTheEventLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void signalQuitsThroughTheEventLoop()
    {
        QFETCH(int, signal);
        QuitOnSignal quitOnSignal;
        QSignalSpy aboutToQuit(QCoreApplication::instance(), &QCoreApplication::aboutToQuit);
        bool timedOut = false;
        QTimer::singleShot(0, [signal] { std::raise(signal); });
        QTimer::singleShot(20000, [&timedOut] {
            timedOut = true;
            QCoreApplication::exit(2);
        });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!timedOut);
        QCOMPARE(aboutToQuit.count(), 1);
    }

    void defaultActionIsBackAfterward()
    {
        {
            QuitOnSignal quitOnSignal;
        }
        struct sigaction current = {};
        for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
            QVERIFY(sigaction(signal, nullptr, &current) == 0);
            QVERIFY(current.sa_handler == SIG_DFL);
        }
    }
};

QTEST_GUILESS_MAIN(TestQuitOnSignal)
#include "tst_quitonsignal.moc"
