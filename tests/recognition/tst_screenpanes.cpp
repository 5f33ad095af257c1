#include "recognition/RecognitionImage.h"
#include "recognition/Refinery.h"
#include "recognition/ScreenPanes.h"

#include "TestEnvironment.h"
#include "TextPictures.h"

#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTest>

using namespace glintmere;

namespace {

const QSize screenSize(1280, 720);

struct Window
{
    QRect frame;
    QStringList lines;
    bool dark = false;
    bool grid = false; // a table: cells of 96 x 24 with their lines
};

// Windows drawn back to front on a black desktop, each with a grey frame and a title
// bar, its lines 24 pixels apart.
QImage draw(const QList<Window> &windows)
{
    QImage image(screenSize, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    painter.setFont(font);
    for (const Window &window : windows) {
        painter.fillRect(window.frame, window.dark ? QColor(0x16, 0x1a, 0x1e) : QColor(Qt::white));
        painter.fillRect(QRect(window.frame.topLeft(), QSize(window.frame.width(), 22)), QColor(0xd8, 0xdc, 0xe0));
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawRect(window.frame.adjusted(0, 0, -1, -1));
        const QRect inside = window.frame.adjusted(1, 23, -1, -1);
        if (window.grid) {
            painter.setPen(QColor(0xc0, 0xc0, 0xc0));
            for (int x = inside.left() + 96; x < inside.right(); x += 96)
                painter.drawLine(x, inside.top(), x, inside.bottom());
            for (int y = inside.top() + 24; y < inside.bottom(); y += 24)
                painter.drawLine(inside.left(), y, inside.right(), y);
        }
        painter.setPen(window.dark ? QColor(0xd0, 0xd8, 0xe0) : QColor(Qt::black));
        painter.save();
        painter.setClipRect(inside);
        for (int i = 0; i < window.lines.size(); ++i)
            painter.drawText(inside.left() + 8, inside.top() + 18 + 24 * i, window.lines[i]);
        painter.restore();
    }
    painter.end();
    return image;
}

LumaFrame lumaOf(const QImage &image)
{
    return LumaFrame::of(decodeJpegForRecognition(jpegOf(image)).value().get());
}

const QStringList harbour = {
    "Signal boxes guard the junction",
    "Porters wheel trunks to platform four",
    "Sleeper cars leave after midnight",
    "Inspectors punch every ticket twice",
    "Stokers shovel coal into the boiler",
    "Timetables hang beside the clock",
    "Conductors whistle at each departure",
    "Luggage vans trail behind the mail",
};
const QStringList orchard = {
    "Orchard ladders lean on apple trees",
    "Beekeepers gather honey in August",
    "Cider presses turn through autumn",
    "Pickers fill wicker baskets slowly",
    "Frost covers the plum blossoms",
    "Tractors idle beside the barn door",
    "Ravens argue over fallen pears",
    "Gardeners prune the hedges again",
};

} // namespace

// A screen divides into panes along the borders of windows: each window's visible part
// is read alone, the parts inside a window stay with it, and blank desktop is not read.
class TestScreenPanes : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;

private slots:
    void panesFollowWindowBorders_data()
    {
        QTest::addColumn<QList<Window>>("windows");
        QTest::addColumn<int>("mostPanes");
        QTest::addColumn<QList<QPoint>>("together"); // points in one pane
        QTest::addColumn<QList<QPoint>>("apart"); // points each in a pane of its own
        // Text of the left window runs on to its right border, where the right one's starts.
        QTest::newRow("windows side by side")
            << QList<Window> {{QRect(0, 0, 640, 400), harbour, true}, {QRect(640, 0, 640, 400), orchard}} << 8
            << QList<QPoint> {} << QList<QPoint> {{100, 60}, {700, 60}};
        // The back window shows left of the front one and in a strip above it.
        QTest::newRow("a window over another")
            << QList<Window> {{QRect(20, 20, 1100, 600), harbour + orchard}, {QRect(400, 120, 600, 400), orchard}} << 8
            << QList<QPoint> {{60, 60}, {60, 500}, {700, 60}} << QList<QPoint> {{60, 60}, {500, 160}};
        // Its cells are no panes of their own (a row may be, where nothing parts it from
        // the title bar above).
        QTest::newRow("a table in a window")
            << QList<Window> {{QRect(100, 50, 900, 500), {}, false, true}} << 4
            << QList<QPoint> {{150, 130}, {450, 130}, {150, 300}, {800, 450}} << QList<QPoint> {};
    }
    void panesFollowWindowBorders()
    {
        QFETCH(QList<Window>, windows);
        QFETCH(int, mostPanes);
        QFETCH(QList<QPoint>, together);
        QFETCH(QList<QPoint>, apart);
        // Every point has text to be read, so none may fall in no pane.
        QImage image = draw(windows);
        QPainter painter(&image);
        painter.setPen(QColor(0x40, 0x40, 0x40));
        for (const QPoint &point : together + apart)
            painter.fillRect(QRect(point - QPoint(3, 3), QSize(7, 7)), QColor(0x40, 0x40, 0x40));
        painter.end();
        const ScreenPanes panes = screenPanes(lumaOf(image));
        QVERIFY2(panes.bounds.size() <= mostPanes, qPrintable(QDebug::toString(panes.bounds)));
        for (const QPoint &point : together + apart)
            QVERIFY2(panes.at(point.x(), point.y()) != ScreenPanes::none, qPrintable(QDebug::toString(point)));
        for (const QPoint &point : together)
            QCOMPARE(panes.at(point.x(), point.y()), panes.at(together.first().x(), together.first().y()));
        for (qsizetype i = 0; i < apart.size(); ++i) {
            for (qsizetype j = i + 1; j < apart.size(); ++j)
                QVERIFY(panes.at(apart[i].x(), apart[i].y()) != panes.at(apart[j].x(), apart[j].y()));
        }
        // A table's lines are left out of every pane: read, they make it a picture to the
        // engine, which then loses the text in its cells. Its cells make a pane read as
        // scattered words, where the page layout drops whole columns.
        bool table = false;
        for (const Window &window : windows) {
            if (!window.grid)
                continue;
            table = true;
            QCOMPARE(panes.at(window.frame.left() + 97, window.frame.center().y()), ScreenPanes::none);
            QVERIFY(panes.table.value(panes.at(window.frame.left() + 140, window.frame.center().y())));
        }
        if (!table)
            QVERIFY(!panes.table.contains(true));
        // The desktop's blank corner beside the windows holds nothing to read, unless the
        // cells of a table, no panes of their own, are read with it.
        if (!windows.first().grid)
            QCOMPARE(panes.at(screenSize.width() - 2, screenSize.height() - 2), ScreenPanes::none);
    }

    // A changed part's margin reaching over a window's border into the desktop beyond
    // leaves out the frame's line and the desktop.
    void panesAroundLeaveOutWhatLiesBeyondABorder()
    {
        const LumaFrame frame = lumaOf(draw({{QRect(0, 0, 636, 400), harbour}}));
        const QRect changed(0, 40, 640, 30);
        const ScreenPanes pane = panesAround(frame, changed.adjusted(-6, -6, 6, 6), changed);
        QCOMPARE(pane.bounds.size(), 1);
        QCOMPARE(pane.at(20, 50), std::uint16_t(0));
        QCOMPARE(pane.at(635, 50), ScreenPanes::none); // the frame's line
        QCOMPARE(pane.at(640, 50), ScreenPanes::none); // the desktop
    }

    // A recorded terminal with a spreadsheet over its right part: read whole, the
    // terminal's words run up to the sheet's border and no further, no line holds text
    // of both windows, and the terminal's lines come before the sheet's.
    void windowsSideBySideAreReadApart()
    {
        Refinery refinery(QStringLiteral("eng"));
        const auto lines = refinery.recognizeFile(
            QStringLiteral(GLINTMERE_RECOGNITION_FIXTURES "/terminal-beside-sheet.jpg"), Refinery::Sequence::Alone);
        QVERIFY(lines);
        const QString text = lineTexts(lines.value()).join(QLatin1Char('|'));
        QVERIFY2(text.contains(QStringLiteral("of California.")), qPrintable(text));
        static const QRegularExpression month(QStringLiteral("January|February|March|April|May|June"));
        static const QRegularExpression licence(QStringLiteral("copyright|disclaimer|conditions|forms"));
        for (const TextLine &line : lines.value())
            QVERIFY2(!(line.text.contains(month) && line.text.contains(licence)), qPrintable(line.text));
        // The sheet's rows lie between the terminal's lines.
        qsizetype lastTerminal = -1, firstSheet = lines->size();
        for (qsizetype i = 0; i < lines->size(); ++i) {
            if (lines->at(i).text.contains(licence))
                lastTerminal = i;
            if (lines->at(i).text.contains(month))
                firstSheet = std::min(firstSheet, i);
        }
        QVERIFY2(lastTerminal >= 0 && lastTerminal < firstSheet, qPrintable(text));
    }
};

QTEST_MAIN(TestScreenPanes)
#include "tst_screenpanes.moc"
