#include "FakeCaptureStore.h"
#include "TestEnvironment.h"
#include "store/Database.h"
#include "store/Persistence.h"
#include "views/CaptureViewer.h"
#include "views/DayTimeline.h"
#include "views/StoreCaptures.h"

#include <QImage>
#include <QSignalSpy>
#include <QTest>

using glintmere::CaptureViewer;
using glintmere::TagLine;

namespace {

QDateTime local(int day, int hour, int minute, int second)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute, second));
}

QTime shownTime(const CaptureViewer &viewer)
{
    return viewer.captureTime().time();
}

QList<QRect> outlineRects(const CaptureViewer &viewer)
{
    QList<QRect> rects;
    for (const QVariant &box : viewer.outlines())
        rects << box.toRect();
    return rects;
}

} // namespace

class TestCaptureViewer : public QObject
{
    Q_OBJECT

private slots:
    void outlinesTheLinesThatHoldTheSearch_data()
    {
        QTest::addColumn<QList<TagLine>>("lines");
        QTest::addColumn<QString>("search");
        QTest::addColumn<QList<QRect>>("outlines");
        QTest::addColumn<QStringList>("listed");

        const QRect first(10, 20, 200, 30);
        const QRect second(10, 60, 180, 30);
        const QRect third(400, 20, 90, 30);
        const QList<TagLine> boxed = {{QStringLiteral("Quarterly harbour"), first},
            {QStringLiteral("REPORT for the Café"), second}, {QStringLiteral("naïve cafe"), third}};
        QTest::newRow("one line") << boxed << QStringLiteral("harbour") << QList<QRect> {first} << QStringList();
        QTest::newRow("case") << boxed << QStringLiteral("report") << QList<QRect> {second} << QStringList();
        QTest::newRow("accents both ways")
            << boxed << QStringLiteral("CAFÉ") << QList<QRect> {second, third} << QStringList();
        QTest::newRow("accent dropped") << boxed << QStringLiteral("naive") << QList<QRect> {third} << QStringList();
        QTest::newRow("spans two lines") << boxed << QStringLiteral("harbour report") << QList<QRect>()
                                         << QStringList();
        QTest::newRow("no match") << boxed << QStringLiteral("lighthouse") << QList<QRect>() << QStringList();
        QTest::newRow("no search") << boxed << QString() << QList<QRect>() << QStringList();
        QTest::newRow("only marks") << boxed << QStringLiteral("\u0301") << QList<QRect>() << QStringList();

        const QList<TagLine> unboxed = {{QStringLiteral("Quarterly harbour"), std::nullopt},
            {QStringLiteral("Harbour master"), std::nullopt}, {QStringLiteral("budget"), std::nullopt}};
        QTest::newRow("no boxes: listed")
            << unboxed << QStringLiteral("HARBOUR") << QList<QRect>()
            << QStringList {QStringLiteral("Quarterly harbour"), QStringLiteral("Harbour master")};
        QList<TagLine> mixed = boxed;
        mixed << TagLine {QStringLiteral("harbour again"), std::nullopt};
        QTest::newRow("some boxes") << mixed << QStringLiteral("harbour") << QList<QRect> {first}
                                    << QStringList {QStringLiteral("harbour again")};
    }

    void outlinesTheLinesThatHoldTheSearch()
    {
        QFETCH(QList<TagLine>, lines);
        QFETCH(QString, search);
        QFETCH(QList<QRect>, outlines);
        QFETCH(QStringList, listed);

        FakeCaptureStore store;
        // A neighbour whose lines also match, at other places: its boxes must never
        // show on the capture viewed.
        store.addLines(local(5, 9, 59, 55), {{QStringLiteral("harbour report café naive"), QRect(0, 0, 5, 5)}});
        const qint64 id = store.addLines(local(5, 10, 0, 0), lines);
        store.addLines(local(5, 10, 0, 5), {{QStringLiteral("harbour report café naive"), QRect(1, 1, 5, 5)}});
        CaptureViewer viewer;
        viewer.setStore(&store);
        viewer.setSearchText(search);
        viewer.open(id);
        QCOMPARE(viewer.sliceId(), id);
        QCOMPARE(outlineRects(viewer), outlines);
        QCOMPARE(viewer.unplacedMatches(), listed);

        // The same answer when the search changes while the capture is shown.
        CaptureViewer late;
        late.setStore(&store);
        late.open(id);
        late.setSearchText(search);
        QCOMPARE(outlineRects(late), outlines);
        QCOMPARE(late.unplacedMatches(), listed);
    }

    void stepsThroughTheDayAndAcrossMidnight()
    {
        FakeCaptureStore store;
        const qint64 first = store.addQuietly(local(4, 0, 0, 0), {QStringLiteral("first of the 4th")});
        store.addQuietly(local(4, 12, 0, 0));
        store.addQuietly(local(4, 23, 59, 50));
        const qint64 lastOfDay = store.addQuietly(local(4, 23, 59, 55), {QStringLiteral("late")});
        const qint64 afterMidnight = store.addQuietly(local(5, 0, 0, 0));
        store.addQuietly(local(5, 0, 0, 5));
        // A quiet week, then one capture.
        const qint64 later = store.addQuietly(local(12, 8, 30, 0), {QStringLiteral("late again")});

        CaptureViewer viewer;
        viewer.setStore(&store);
        QSignalSpy days(&viewer, &CaptureViewer::dayChanged);
        viewer.open(lastOfDay);
        QCOMPARE(viewer.captureNumber(), 4);
        QCOMPARE(viewer.captureCount(), 4);
        QCOMPARE(viewer.dayStart(), local(4, 0, 0, 0));

        viewer.step(1);
        QCOMPARE(viewer.sliceId(), afterMidnight);
        QCOMPARE(viewer.dayStart(), local(5, 0, 0, 0));
        QCOMPARE(viewer.captureNumber(), 1);
        QCOMPARE(viewer.captureCount(), 2);
        viewer.step(-1);
        QCOMPARE(viewer.sliceId(), lastOfDay);
        QCOMPARE(viewer.captureCount(), 4);

        viewer.toDayStart();
        QCOMPARE(viewer.sliceId(), first);
        viewer.step(-1); // nothing earlier: stays
        QCOMPARE(viewer.sliceId(), first);
        viewer.toDayEnd();
        QCOMPARE(viewer.sliceId(), lastOfDay);

        // A minute on: past the end of the day, the next day's first capture.
        viewer.stepMinute(1);
        QCOMPARE(viewer.sliceId(), afterMidnight);
        viewer.stepMinute(-1);
        QCOMPARE(shownTime(viewer), QTime(23, 59, 55));
        viewer.stepMinute(-1);
        QCOMPARE(shownTime(viewer), QTime(12, 0, 0));

        // Across a gap of days, and stopping at the newest capture.
        viewer.open(afterMidnight);
        viewer.toDayEnd();
        viewer.step(1);
        QCOMPARE(viewer.sliceId(), later);
        viewer.step(1);
        QCOMPARE(viewer.sliceId(), later);

        // Matches in time, on any day.
        viewer.setSearchText(QStringLiteral("LATE"));
        QCOMPARE(viewer.matchNumber(), 1);
        QCOMPARE(viewer.matchCount(), 1);
        viewer.stepMatch(-1);
        QCOMPARE(viewer.sliceId(), lastOfDay);
        QCOMPARE(viewer.matchNumber(), 1);
        QVERIFY(viewer.matchNotice().isEmpty());
        viewer.stepMatch(-1); // no earlier match: it says so, and stays
        QCOMPARE(viewer.sliceId(), lastOfDay);
        QVERIFY(viewer.matchNotice().startsWith(QStringLiteral("This is the first match")));
        viewer.toDayStart();
        QVERIFY(viewer.matchNotice().isEmpty()); // another capture shows
        QCOMPARE(viewer.matchNumber(), 0);
        viewer.stepMatch(1);
        QCOMPARE(viewer.sliceId(), lastOfDay);
        viewer.stepMatch(1);
        QCOMPARE(viewer.sliceId(), later);
        viewer.stepMatch(1); // the last match
        QCOMPARE(viewer.sliceId(), later);
        QVERIFY(viewer.matchNotice().startsWith(QStringLiteral("This is the last match")));
        viewer.setSearchText(QStringLiteral("late"));
        QVERIFY(viewer.matchNotice().isEmpty());
        QVERIFY(days.count() > 0);

        // The timeline: the start, the end, and the nearest capture to a point.
        viewer.open(lastOfDay);
        viewer.scrubTo(0);
        QCOMPARE(viewer.sliceId(), first);
        viewer.scrubTo(0.45);
        QCOMPARE(shownTime(viewer), QTime(12, 0, 0));
        viewer.scrubTo(1);
        QCOMPARE(viewer.sliceId(), lastOfDay);
    }

    // A store whose reads fail leaves the viewer on the capture it shows, whichever
    // way it is asked to go; it goes on once reads succeed again.
    void staysWhereItIsWhenReadsFail()
    {
        FakeCaptureStore store;
        const qint64 first = store.addQuietly(local(4, 10, 0, 0), {QStringLiteral("harbour")});
        const qint64 second = store.addQuietly(local(4, 11, 0, 0), {QStringLiteral("harbour")});
        const qint64 nextDay = store.addQuietly(local(5, 9, 0, 0), {QStringLiteral("harbour")});
        CaptureViewer viewer;
        viewer.setStore(&store);
        viewer.setSearchText(QStringLiteral("harbour"));
        viewer.open(second);
        QCOMPARE(viewer.lines(), QStringList {QStringLiteral("harbour")});

        store.setReadError(QStringLiteral("disk I/O error"));
        viewer.step(-1); // within the day
        viewer.step(1); // into the next day
        viewer.stepMinute(1); // the next day's first capture
        viewer.stepMatch(1);
        QVERIFY(viewer.matchNotice().isEmpty()); // a failed read is no "last match"
        viewer.scrubTo(0);
        viewer.open(nextDay);
        QCOMPARE(viewer.sliceId(), second);
        QCOMPARE(viewer.lines(), QStringList {QStringLiteral("harbour")});
        QCOMPARE(viewer.captureNumber(), 2);
        QCOMPARE(viewer.captureCount(), 2);

        store.setReadError({});
        viewer.step(-1);
        QCOMPARE(viewer.sliceId(), first);
    }

    void followsCapturesSavedOnTheDayShown()
    {
        FakeCaptureStore store;
        const qint64 id = store.addQuietly(local(4, 10, 0, 0), {QStringLiteral("harbour")});
        CaptureViewer viewer;
        viewer.setStore(&store);
        viewer.setSearchText(QStringLiteral("harbour"));
        viewer.open(id);
        store.add(local(4, 9, 0, 0), {QStringLiteral("Harbour")});
        store.add(local(5, 9, 0, 0), {QStringLiteral("harbour")}); // another day
        QCOMPARE(viewer.captureCount(), 2);
        QCOMPARE(viewer.captureNumber(), 2);
        QCOMPARE(viewer.matchNumber(), 2);
        QCOMPARE(viewer.matchCount(), 2);
        QCOMPARE(viewer.sliceId(), id);
    }

    // Deleting the shown capture moves on in the direction of travel, across days,
    // and closes the viewer once nothing is left; deleting others keeps the place.
    void followsDeletedCaptures()
    {
        FakeCaptureStore store;
        const qint64 morning = store.addQuietly(local(4, 9, 0, 0), {QStringLiteral("harbour")});
        const qint64 noon = store.addQuietly(local(4, 12, 0, 0));
        const qint64 evening = store.addQuietly(local(4, 18, 0, 0), {QStringLiteral("harbour")});
        const qint64 nextDay = store.addQuietly(local(5, 8, 0, 0));
        CaptureViewer viewer;
        viewer.setStore(&store);
        viewer.setSearchText(QStringLiteral("harbour"));
        viewer.open(evening);

        store.deleteCapture(morning);
        QCOMPARE(viewer.sliceId(), evening);
        QCOMPARE(viewer.captureCount(), 2);
        QCOMPARE(viewer.captureNumber(), 2);
        QCOMPARE(viewer.matchCount(), 1);

        viewer.step(-1);
        QCOMPARE(viewer.sliceId(), noon);
        viewer.deleteCurrent(); // travelling back: nothing earlier that day, so onward
        QCOMPARE(viewer.sliceId(), evening);
        viewer.step(1);
        QCOMPARE(viewer.sliceId(), nextDay);
        viewer.deleteCurrent(); // nothing later: back to the day before
        QCOMPARE(viewer.sliceId(), evening);
        QCOMPARE(viewer.captureCount(), 1);
        viewer.deleteCurrent();
        QVERIFY(!viewer.hasCapture());
    }

    // Text read late for the shown capture appears, and makes it a match.
    void showsTextReadLate()
    {
        FakeCaptureStore store;
        const qint64 id = store.addQuietly(local(4, 10, 0, 0));
        CaptureViewer viewer;
        viewer.setStore(&store);
        viewer.setSearchText(QStringLiteral("harbour"));
        viewer.open(id);
        QCOMPARE(viewer.matchCount(), 0);
        store.replaceLines(id, {{QStringLiteral("Harbour office"), QRect(10, 10, 100, 20)}});
        QCOMPARE(viewer.lines(), QStringList {QStringLiteral("Harbour office")});
        QCOMPARE(viewer.matchCount(), 1);
        QCOMPARE(outlineRects(viewer), QList<QRect> {QRect(10, 10, 100, 20)});
    }

    // Over the real store: the neighbours decoded ahead are the captures next in
    // the direction of travel, each keeping its slot while it stays wanted.
    void decodesTheNeighboursAhead()
    {
        TestEnvironment environment;
        glintmere::PersistenceController controller(environment.home() + QStringLiteral("/store.sqlite"));
        QList<glintmere::CaptureRecord> records;
        const qint64 base = local(4, 10, 0, 0).toSecsSinceEpoch();
        for (int i = 0; i < 6; ++i) {
            const QString path = environment.home() + QStringLiteral("/c%1.jpg").arg(i);
            QImage picture(64, 40, QImage::Format_RGB32);
            picture.fill(Qt::darkBlue);
            QVERIFY(picture.save(path, "JPEG"));
            records << glintmere::CaptureRecord {
                QUrl::fromLocalFile(path), base + 5 * i, {QStringLiteral("line %1").arg(i)}};
        }
        const auto written = controller.container().writeCaptures(records);
        QVERIFY2(written, qPrintable(written.error()));

        glintmere::StoreCaptures captures(controller);
        CaptureViewer viewer;
        viewer.setStore(&captures);
        viewer.open(written->rows.at(2)->id);
        QCOMPARE(viewer.imageSize(), QSize(64, 40));
        QCOMPARE(viewer.lines(), QStringList {QStringLiteral("line 2")});
        const auto url = [&](int i) { return glintmere::pictureUrl(records.at(i).url); };
        QList<QUrl> held = viewer.decodeSlots();
        QCOMPARE(QSet<QUrl>(held.cbegin(), held.cend()), (QSet<QUrl> {url(2), url(3), url(4), url(1)}));

        viewer.step(1);
        const QList<QUrl> next = viewer.decodeSlots();
        QCOMPARE(QSet<QUrl>(next.cbegin(), next.cend()), (QSet<QUrl> {url(3), url(4), url(5), url(2)}));
        for (int i : {2, 3, 4})
            QCOMPARE(next.indexOf(url(i)), held.indexOf(url(i)));
    }
    // The strip zooms from the day to the hour and the ten minutes around the capture
    // shown, which it follows; a point on it still names a moment of the day, so
    // scrubbing lands where it points at every zoom.
    void timelineZoomsAroundTheCaptureShown()
    {
        FakeCaptureStore store;
        const QDate day(2024, 5, 6);
        qint64 noon = 0;
        for (int minute = 0; minute < 24 * 60; minute += 20) {
            const qint64 id = store.addQuietly(QDateTime(day, QTime(0, 0).addSecs(minute * 60)));
            if (minute == 12 * 60)
                noon = id;
        }
        CaptureViewer viewer;
        viewer.setStore(&store);
        viewer.open(noon);
        glintmere::DayTimeline timeline;
        timeline.setWidth(316); // a strip of 300 points between its side paddings
        timeline.setViewer(&viewer);
        const qreal dayLength = qreal(day.startOfDay().secsTo(day.addDays(1).startOfDay()));
        const auto secondAt = [&](qreal x) { return qRound(timeline.fractionAt(x) * dayLength); };

        QCOMPARE(timeline.zoom(), 0);
        QCOMPARE(secondAt(8), 0);
        QCOMPARE(secondAt(308), 24 * 3600);
        QCOMPARE(timeline.currentX(), 158.0);

        timeline.zoomBy(1);
        QCOMPARE(timeline.spanName(), QStringLiteral("An hour"));
        QCOMPARE(secondAt(8), 11 * 3600 + 30 * 60);
        QCOMPARE(secondAt(308), 12 * 3600 + 30 * 60);
        QCOMPARE(timeline.currentX(), 158.0);
        // Scrubbing a quarter along the hour lands at 11:45, on the capture nearest it
        // (11:40); the strip follows and keeps it in its middle.
        viewer.scrubTo(timeline.fractionAt(83));
        QCOMPARE(viewer.captureTime().time(), QTime(11, 40));
        QCOMPARE(timeline.currentX(), 158.0);
        QCOMPARE(secondAt(8), 11 * 3600 + 10 * 60);

        timeline.zoomBy(5);
        QCOMPARE(timeline.zoom(), 2);
        QCOMPARE(secondAt(8), 11 * 3600 + 35 * 60);
        QCOMPARE(secondAt(308), 11 * 3600 + 45 * 60);
        // At the day's start the span stays within the day.
        viewer.toDayStart();
        QCOMPARE(secondAt(8), 0);
        QCOMPARE(secondAt(308), 600);
        QCOMPARE(timeline.currentX(), 8.0);
        timeline.zoomBy(-9);
        QCOMPARE(timeline.zoom(), 0);
    }
};

QTEST_MAIN(TestCaptureViewer)
#include "tst_captureviewer.moc"
