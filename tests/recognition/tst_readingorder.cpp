#include "recognition/FakeTextRecognizer.h"
#include "recognition/ReadingOrder.h"
#include "recognition/Refinery.h"
#include "recognition/ScreenReader.h"

#include "TestEnvironment.h"

#include <QImage>
#include <QPainter>
#include <QTest>

using namespace glintmere;

namespace {

// A line named by its text, at `box`.
ReadLine at(const char *name, QRect box)
{
    return ReadLine {TextLine {QString::fromLatin1(name), box}};
}

QStringList namesOf(const QList<ReadLine> &lines)
{
    QStringList names;
    for (const ReadLine &line : lines)
        names << line.line.text;
    return names;
}

const QRect leftWindow(40, 40, 560, 600);
const QRect rightWindow(640, 40, 600, 600);

// Two windows side by side on a desktop, lines of `left` in the one and of `right` in
// the other, the right one's half a line lower: by height alone they interleave.
QImage sideBySide(const QStringList &left, const QStringList &right)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x5f, 0x7d));
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (const auto &[frame, lines, offset] : {std::tuple {leftWindow, left, 0}, std::tuple {rightWindow, right, 17}}) {
        painter.fillRect(frame, Qt::white);
        for (int i = 0; i < lines.size(); ++i)
            painter.drawText(frame.left() + 20, frame.top() + 40 + offset + 34 * i, lines[i]);
    }
    return image;
}

// Fails unless `lines` hold the left window's lines, then the right one's, each window's
// top to bottom.
void verifyWindowByWindow(const QList<ReadLine> &lines, int leftCount, int rightCount)
{
    QString seen;
    int window = 0, leftSeen = 0, rightSeen = 0, lastTop = -1;
    for (const ReadLine &line : lines) {
        const QPoint centre = line.line.box.center();
        seen += QStringLiteral(" %1,%2").arg(centre.x()).arg(centre.y());
        const int here = rightWindow.contains(centre) ? 1 : 0;
        QVERIFY2(here >= window, qPrintable(QStringLiteral("a left line after the right ones:") + seen));
        if (here != window)
            lastTop = -1;
        window = here;
        QVERIFY2(line.line.box.top() > lastTop, qPrintable(QStringLiteral("not top to bottom:") + seen));
        lastTop = line.line.box.top();
        ++(here ? rightSeen : leftSeen);
    }
    QCOMPARE(leftSeen, leftCount);
    QCOMPARE(rightSeen, rightCount);
}

} // namespace

// A screen's lines come window by window, each window's top to bottom, however the
// lines of windows side by side lie beside one another.
class TestReadingOrder : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;

private slots:
    void windowsFollowAsAPageReads_data()
    {
        QTest::addColumn<QList<QRegion>>("windows");
        QTest::addColumn<QList<ReadLine>>("lines");
        QTest::addColumn<QStringList>("order");
        const QRegion left(0, 30, 600, 600), right(600, 30, 600, 600);

        QTest::newRow("side by side, lines interleaved by height")
            << QList<QRegion> {left, right}
            << QList<ReadLine> {at("r1", {620, 60, 300, 20}), at("l1", {20, 50, 300, 20}),
                   at("r2", {620, 100, 300, 20}), at("l2", {20, 90, 300, 20})}
            << QStringList {"l1", "l2", "r1", "r2"};
        QTest::newRow("panels across the top and bottom")
            << QList<QRegion> {QRegion(0, 0, 1200, 30), left, right, QRegion(0, 630, 1200, 30)}
            << QList<ReadLine> {at("bottom", {1100, 640, 80, 16}), at("r1", {620, 40, 300, 20}),
                   at("top", {500, 6, 200, 16}), at("l1", {20, 50, 300, 20})}
            << QStringList {"top", "l1", "r1", "bottom"};
        QTest::newRow("two windows in a column beside a tall one")
            << QList<QRegion> {QRegion(0, 0, 600, 300), QRegion(0, 300, 600, 300), QRegion(600, 0, 600, 600)}
            << QList<ReadLine> {at("tall1", {620, 20, 300, 20}), at("lower", {20, 320, 300, 20}),
                   at("tall2", {620, 400, 300, 20}), at("upper", {20, 40, 300, 20})}
            << QStringList {"upper", "lower", "tall1", "tall2"};
        // A window over the middle of another: no straight cut parts them.
        const QRegion over(300, 200, 600, 300);
        QTest::newRow("one window over another")
            << QList<QRegion> {over, QRegion(0, 0, 1200, 700).subtracted(over)}
            << QList<ReadLine> {at("over", {320, 220, 300, 20}), at("under2", {20, 600, 1000, 20}),
                   at("under1", {20, 20, 300, 20})}
            << QStringList {"under1", "under2", "over"};
        QTest::newRow("a line's box reaching past its window")
            << QList<QRegion> {left, right}
            << QList<ReadLine> {at("r1", {620, 60, 300, 20}), at("l1", {20, 50, 610, 20})} << QStringList {"l1", "r1"};
        QTest::newRow("a line in no window goes by where it is")
            << QList<QRegion> {right} << QList<ReadLine> {at("r1", {620, 60, 300, 20}), at("icon", {20, 64, 60, 16})}
            << QStringList {"icon", "r1"};
        QTest::newRow("no windows known: top to bottom")
            << QList<QRegion> {}
            << QList<ReadLine> {at("r1", {620, 60, 300, 20}), at("l1", {20, 50, 300, 20}), at("l2", {20, 90, 300, 20})}
            << QStringList {"l1", "r1", "l2"};
    }
    void windowsFollowAsAPageReads()
    {
        QFETCH(QList<QRegion>, windows);
        QFETCH(QList<ReadLine>, lines);
        QFETCH(QStringList, order);
        sortWindowByWindow(lines, windows);
        QCOMPARE(namesOf(lines), order);
    }

    // Without a window list the panes stand for the windows, but a page's own parts
    // (a table's columns, a code block) stay in its flow.
    void panesStandForWindows_data()
    {
        QTest::addColumn<QList<QRect>>("panes");
        QTest::addColumn<QList<ReadLine>>("lines");
        QTest::addColumn<QStringList>("order");
        const QRect left(0, 0, 600, 700), right(610, 0, 600, 700);
        QTest::newRow("two windows side by side")
            << QList<QRect> {left, right}
            << QList<ReadLine> {at("r1", {620, 60, 300, 20}), at("l1", {20, 50, 300, 20}), at("l2", {20, 90, 300, 20})}
            << QStringList {"l1", "l2", "r1"};
        QTest::newRow("a table's columns on a page")
            << QList<QRect> {left, QRect(20, 100, 120, 200), QRect(150, 100, 120, 200)}
            << QList<ReadLine> {at("b2", {160, 150, 60, 16}), at("a1", {30, 110, 60, 16}), at("b1", {160, 110, 60, 16}),
                   at("a2", {30, 150, 60, 16})}
            << QStringList {"a1", "b1", "a2", "b2"};
        QTest::newRow("a code block on a page") << QList<QRect> {QRect(0, 0, 1000, 700), QRect(40, 100, 700, 200)}
                                                << QList<ReadLine> {at("after", {20, 320, 600, 20}),
                                                       at("code", {60, 150, 300, 20}), at("before", {20, 50, 600, 20})}
                                                << QStringList {"before", "code", "after"};
    }
    void panesStandForWindows()
    {
        QFETCH(QList<QRect>, panes);
        QFETCH(QList<ReadLine>, lines);
        QFETCH(QStringList, order);
        sortPaneByPane(lines, panes);
        QCOMPARE(namesOf(lines), order);
    }

    // Read whole and then in part, with the window list and without it (the panes the
    // picture shows standing for the windows): the same order every time.
    void sideBySideWindowsComeOneAfterTheOther()
    {
        const QStringList left = {"Harbour master keeps", "Fishing boats leave", "Market stalls open",
            "Ferry timetable changes", "Lighthouse keeper writes"};
        const QStringList right
            = {"Storm warnings posted", "Seagulls circle above", "Sailmakers mend canvas", "Customs officers check"};
        QStringList rightTyped = right;
        rightTyped << QStringLiteral("Pilots guide tankers");
        const QImage first = sideBySide(left, right);
        const QImage typed = sideBySide(left, rightTyped);
        const QList<QRegion> windows {QRegion(rightWindow), QRegion(leftWindow)};

        Refinery refinery(QStringLiteral("eng"), FakeTextRecognizer::load);
        for (const QList<QRegion> &known : {windows, QList<QRegion>()}) {
            ScreenReader screen;
            const auto whole = refinery.recognizeScreen(first, &screen, nullptr, known);
            QVERIFY(whole);
            verifyWindowByWindow(whole.value(), 5, 4);
            if (QTest::currentTestFailed())
                return;
            const auto merged = refinery.recognizeScreen(typed, &screen, nullptr, known);
            QVERIFY(merged);
            verifyWindowByWindow(merged.value(), 5, 5);
            if (QTest::currentTestFailed())
                return;
            ScreenReader fresh;
            const auto wholeTyped = refinery.recognizeScreen(typed, &fresh, nullptr, known);
            QCOMPARE(lineTexts(textLinesOf(merged.value())), lineTexts(textLinesOf(wholeTyped.value())));
        }
    }
};

QTEST_MAIN(TestReadingOrder)
#include "tst_readingorder.moc"
