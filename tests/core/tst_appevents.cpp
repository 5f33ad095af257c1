#include "core/AppEvents.h"

#include <QDateTime>
#include <QTest>
#include <QThread>
#include <QUrl>

using glintmere::AppEvent;
using glintmere::AppEvents;

class TestAppEvents : public QObject
{
    Q_OBJECT

private slots:
    void deliversOnlyToObserversOfTheName()
    {
        AppEvents events;
        QObject context;
        QList<AppEvent> seen;
        events.observe(AppEvents::progressMovieCreation, &context, [&](const AppEvent &e) { seen << e; });
        events.post(AppEvents::startingMovieCreation);
        events.post(AppEvents::progressMovieCreation, QVariant::fromValue(0.25f));
        QCOMPARE(seen.size(), 1); // synchronous: delivered before post() returned
        QCOMPARE(seen.first().object.toFloat(), 0.25f);
    }

    void offMainThreadPostsKeepSubmissionOrder()
    {
        AppEvents events;
        QObject context;
        QList<float> values;
        events.observe(AppEvents::progressMovieCreation, &context, [&](const AppEvent &e) {
            QVERIFY(QThread::currentThread() == qApp->thread());
            values << e.object.toFloat();
        });
        QThread *worker = QThread::create([&] {
            for (int i = 1; i <= 100; ++i)
                events.postOnMainThread(AppEvents::progressMovieCreation, QVariant::fromValue(i / 100.0f));
        });
        worker->start();
        worker->wait();
        delete worker;
        QTRY_COMPARE(values.size(), 100);
        QVERIFY(std::is_sorted(values.begin(), values.end()));
    }

    void descriptionNamesEventAndObject_data()
    {
        QTest::addColumn<QVariant>("object");
        QTest::addColumn<QString>("expected");
        QTest::newRow("none") << QVariant() << QStringLiteral("object: nil");
        QTest::newRow("float") << QVariant::fromValue(0.5f) << QStringLiteral("object: 0.5");
        QTest::newRow("url") << QVariant(QUrl::fromLocalFile(QStringLiteral("/tmp/a.mov")))
                             << QStringLiteral("object: file:///tmp/a.mov");
        QTest::newRow("date") << QVariant(QDateTime::fromSecsSinceEpoch(1647250205, Qt::UTC))
                              << QStringLiteral("object: 2022-03-14 09:30:05 +0000");
    }
    void descriptionNamesEventAndObject()
    {
        QFETCH(QVariant, object);
        QFETCH(QString, expected);
        const QString description = AppEvent {AppEvents::exportRequested, object}.description();
        QVERIFY2(description.contains(QStringLiteral("Export Requested")), qPrintable(description));
        QVERIFY2(description.contains(expected), qPrintable(description));
    }
};

QTEST_GUILESS_MAIN(TestAppEvents)
#include "tst_appevents.moc"
