#include "recognition/FakeTextRecognizer.h"
#include "recognition/RecognitionImage.h"
#include "recognition/Refinery.h"
#include "recognition/ScreenMemory.h"

#include "TestEnvironment.h"
#include "TextPictures.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace glintmere;

namespace {

const QSize screenSize(1280, 720);
constexpr int lineHeight = 34;

// Words of a plain document, one short line each.
const QStringList documentLines = {
    "Harbour master keeps the tide tables",
    "Fishing boats leave before sunrise",
    "Market stalls open along the quay",
    "Ferry timetable changes in October",
    "Lighthouse keeper writes the logbook",
    "Storm warnings are posted at noon",
    "Seagulls circle above the cannery",
    "Sailmakers mend canvas by lamplight",
    "Customs officers check every cargo",
    "Pilots guide tankers through the channel",
    "Divers inspect the breakwater walls",
    "Tugboats wait beside the coal pier",
    "Anglers gather on the northern jetty",
    "Shipwrights plane oak for new hulls",
    "Chandlers sell rope and brass fittings",
    "Navigators plot courses by the stars",
    "Dockers unload crates of oranges",
    "Fog horns sound across the estuary",
    "Pelicans rest upon the wooden pilings",
    "Cargo manifests arrive by telegraph",
};

struct Window
{
    QRect frame;
    QStringList lines;
    int firstLine = 0; // scrolled past this many lines
    bool dark = false;
};

struct Scene
{
    QList<Window> windows;
    QString clock = QStringLiteral("10:41:07");
    // Window names left of the clock on the panel's line, as task bars show them.
    QString tasks = {};
};

QImage draw(const Scene &scene)
{
    QImage image(screenSize, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x5f, 0x7d)); // the desktop
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    painter.setFont(font);
    for (const Window &window : scene.windows) {
        painter.fillRect(window.frame, window.dark ? QColor(0x16, 0x1a, 0x1e) : QColor(Qt::white));
        painter.setPen(window.dark ? QColor(0xd0, 0xd8, 0xe0) : QColor(Qt::black));
        painter.save();
        painter.setClipRect(window.frame.adjusted(0, 8, 0, -8));
        for (int i = window.firstLine; i < window.lines.size(); ++i) {
            const int baseline = window.frame.top() + 36 + (i - window.firstLine) * lineHeight;
            painter.drawText(window.frame.left() + 20, baseline, window.lines[i]);
        }
        painter.restore();
    }
    // The panel and its clock.
    painter.fillRect(QRect(0, screenSize.height() - 40, screenSize.width(), 40), QColor(0xee, 0xee, 0xee));
    painter.setPen(Qt::black);
    painter.drawText(screenSize.width() - 130, screenSize.height() - 12, scene.clock);
    painter.drawText(screenSize.width() - 130 - QFontMetrics(font).horizontalAdvance(scene.tasks + QLatin1Char(' ')),
        screenSize.height() - 12, scene.tasks);
    painter.end();
    return image;
}

QSet<QString> wordsOf(const QList<TextLine> &lines)
{
    static const QRegularExpression word(QStringLiteral("[\\p{L}\\p{N}]{4,}"));
    QSet<QString> words;
    for (const TextLine &line : lines) {
        for (auto match = word.globalMatch(line.text); match.hasNext();)
            words.insert(match.next().captured().toCaseFolded());
    }
    return words;
}

LumaFrame lumaOf(const QImage &image)
{
    const auto pix = decodeJpegForRecognition(jpegOf(image));
    return LumaFrame::of(pix.value().get());
}

Window page(QRect frame, int firstLine = 0, bool dark = false)
{
    return Window {frame, documentLines, firstLine, dark};
}

// Line `index` of `window` as draw() puts it, each word with its box.
ReadLine drawnLine(const Window &window, int index)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    const QFontMetrics metrics(font);
    const int baseline = window.frame.top() + 36 + (index - window.firstLine) * lineHeight;
    int x = window.frame.left() + 20;
    QList<ReadWord> words;
    for (const QString &word : window.lines[index].split(QLatin1Char(' '))) {
        words << ReadWord {word, metrics.tightBoundingRect(word).translated(x, baseline)};
        x += metrics.horizontalAdvance(word + QLatin1Char(' '));
    }
    return lineOfWords(words);
}

// A sheet: a window of ruled cells 96 x 24, `cells` row by row, one text each.
QImage sheet(const QList<QStringList> &cells)
{
    QImage image(screenSize, QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x5f, 0x7d));
    QPainter painter(&image);
    const QRect window(100, 50, 900, 500);
    painter.fillRect(window, Qt::white);
    painter.setPen(QColor(0xc0, 0xc0, 0xc0));
    for (int x = window.left() + 96; x < window.right(); x += 96)
        painter.drawLine(x, window.top(), x, window.bottom());
    for (int y = window.top() + 24; y < window.bottom(); y += 24)
        painter.drawLine(window.left(), y, window.right(), y);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int row = 0; row < cells.size(); ++row) {
        for (int column = 0; column < cells[row].size(); ++column)
            painter.drawText(window.left() + column * 96 + 6, window.top() + row * 24 + 18, cells[row][column]);
    }
    painter.end();
    return image;
}

// The fake recognizer, noting the layout it is asked to read each part with.
struct LayoutRecorder
{
    std::shared_ptr<QList<LayoutHint>> asked = std::make_shared<QList<LayoutHint>>();

    TextRecognizerLoader loader() const
    {
        struct Recording final : TextRecognizer
        {
            std::shared_ptr<QList<LayoutHint>> asked;
            Expected<QList<ReadLine>> read(Pix *picture, LayoutHint layout) override
            {
                *asked << layout;
                return FakeTextRecognizer().read(picture, layout);
            }
        };
        return [asked = asked](const QString &) -> Expected<std::unique_ptr<TextRecognizer>> {
            auto recognizer = std::make_unique<Recording>();
            recognizer->asked = asked;
            return std::unique_ptr<TextRecognizer>(std::move(recognizer));
        };
    }
};

} // namespace

Q_DECLARE_METATYPE(Scene)

// Consecutive captures of one screen are read incrementally: what the merged lines of
// the second hold is what a whole reading of it finds, and nothing that left it.
class TestIncrementalRecognition : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    QTemporaryDir m_files;
    int m_written = 0;

    QString write(const QImage &image)
    {
        const QString path = m_files.filePath(QStringLiteral("%1.jpg").arg(++m_written));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(jpegOf(image)) < 0)
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void mergedLinesMatchAWholeReading_data()
    {
        QTest::addColumn<Scene>("before");
        QTest::addColumn<Scene>("after");
        const QRect editor(40, 30, 760, 560);
        const QStringList typed = documentLines.mid(0, 6);
        QStringList typedMore = typed;
        typedMore << QStringLiteral("Whalers return with empty barrels");

        QTest::newRow("a typed line") << Scene {{Window {editor, typed}}} << Scene {{Window {editor, typedMore}}};
        QTest::newRow("a scrolled page") << Scene {{page(editor)}} << Scene {{page(editor, 5)}};
        QTest::newRow("a page scrolled back") << Scene {{page(editor, 6)}} << Scene {{page(editor, 2)}};
        QTest::newRow("a moved window") << Scene {{page(QRect(40, 30, 600, 300))}}
                                        << Scene {{page(QRect(560, 300, 600, 300))}};
        Scene later {{page(editor)}};
        later.clock = QStringLiteral("10:41:12");
        QTest::newRow("only the clock") << Scene {{page(editor)}} << later;
        Scene withTasks {{page(editor)}};
        withTasks.tasks = QStringLiteral("Harbour Ledger");
        Scene withTasksLater = withTasks;
        withTasksLater.clock = QStringLiteral("10:41:12");
        QTest::newRow("the clock beside window names") << withTasks << withTasksLater;
        QStringList renamed = documentLines;
        renamed[3] = QStringLiteral("Ferry timetable changes in November");
        QTest::newRow("a word changed within a line") << Scene {{page(editor)}} << Scene {{Window {editor, renamed}}};
        QTest::newRow("everything new") << Scene {{Window {editor, documentLines.mid(0, 10)}}}
                                        << Scene {{Window {QRect(100, 60, 1000, 560), documentLines.mid(10, 10)}}};
        QStringList changed = documentLines.mid(0, 12);
        changed[4] = QStringLiteral("Lighthouse keeper sleeps through storms");
        // Their lines interleave by height.
        const QStringList beside = documentLines.mid(14, 6);
        QStringList besideTyped = beside;
        besideTyped << QStringLiteral("Whalers return with empty barrels");
        QTest::newRow("windows side by side, one typed into")
            << Scene {{Window {QRect(20, 40, 560, 400), documentLines.mid(0, 8)},
                   Window {QRect(600, 57, 640, 400), beside}}}
            << Scene {{Window {QRect(20, 40, 560, 400), documentLines.mid(0, 8)},
                   Window {QRect(600, 57, 640, 400), besideTyped}}};
        QTest::newRow("a dark region") << Scene {{Window {QRect(600, 40, 640, 480), documentLines.mid(0, 12), 0, true},
            Window {QRect(20, 40, 560, 300), documentLines.mid(14, 6)}}}
                                       << Scene {{Window {QRect(600, 40, 640, 480), changed, 0, true},
                                              Window {QRect(20, 40, 560, 300), documentLines.mid(14, 6)}}};
    }
    void mergedLinesMatchAWholeReading()
    {
        QFETCH(Scene, before);
        QFETCH(Scene, after);
        const QString first = write(draw(before));
        const QString second = write(draw(after));

        Refinery whole(QStringLiteral("eng"));
        const QSet<QString> wordsBefore = wordsOf(whole.recognizeFile(first, Refinery::Sequence::Alone).value());
        const QSet<QString> wordsAfter = wordsOf(whole.recognizeFile(second, Refinery::Sequence::Alone).value());
        QVERIFY(!wordsAfter.isEmpty());

        Refinery incremental(QStringLiteral("eng"));
        QVERIFY(incremental.recognizeFile(first));
        const auto merged = incremental.recognizeFile(second);
        QVERIFY(merged);
        const QSet<QString> mergedWords = wordsOf(merged.value());

        const QSet<QString> missing = QSet<QString>(wordsAfter).subtract(mergedWords);
        QVERIFY2(missing.isEmpty(),
            qPrintable(
                QStringLiteral("missing: ") + QStringList(missing.begin(), missing.end()).join(QLatin1Char(' '))));
        const QSet<QString> gone = QSet<QString>(wordsBefore).subtract(wordsAfter);
        const QSet<QString> stale = QSet<QString>(gone).intersect(mergedWords);
        QVERIFY2(stale.isEmpty(),
            qPrintable(QStringLiteral("stale: ") + QStringList(stale.begin(), stale.end()).join(QLatin1Char(' '))));
        // No line runs from one window into another.
        const QRect panel(0, screenSize.height() - 40, screenSize.width(), 40);
        for (const TextLine &line : merged.value()) {
            const bool within = panel.contains(line.box.center())
                || std::any_of(after.windows.cbegin(), after.windows.cend(),
                    [&](const Window &window) { return window.frame.adjusted(-4, -4, 4, 4).contains(line.box); });
            QVERIFY2(within, qPrintable(QDebug::toString(line.box) + line.text));
        }
        // Merged lines come window by window (the panel's among them), each window's
        // top to bottom.
        const auto windowOf = [&](const TextLine &line) {
            for (qsizetype i = 0; i < after.windows.size(); ++i) {
                if (after.windows[i].frame.contains(line.box.center()))
                    return int(i);
            }
            return -1;
        };
        QList<int> windowsDone;
        for (qsizetype i = 0; i < merged->size(); ++i) {
            const QString pair = QDebug::toString(merged->at(std::max<qsizetype>(i - 1, 0)).box)
                + QDebug::toString(merged->at(i).box) + merged->at(i).text;
            const int window = windowOf(merged->at(i));
            if (i > 0 && windowOf(merged->at(i - 1)) == window) {
                QVERIFY2(merged->at(i).box.bottom() >= merged->at(i - 1).box.top(), qPrintable(pair));
                continue;
            }
            QVERIFY2(!windowsDone.contains(window), qPrintable(QStringLiteral("a window's lines apart: ") + pair));
            windowsDone << window;
        }
    }

    // What is read again: nothing for an unchanged screen, a small part for the clock
    // or a scroll, everything for a new size, and everything once the last whole
    // reading is ten minutes old.
    void planReadsOnlyWhatChanged()
    {
        const QRect editor(40, 30, 760, 560);
        const LumaFrame first = lumaOf(draw(Scene {{page(editor)}}));
        const QList<ReadLine> lines = {{{"Harbour master keeps the tide tables", QRect(60, 44, 380, 20)}},
            {{"10:41:07", QRect(1150, 690, 90, 18)}}};
        ScreenMemory memory;
        QVERIFY(memory.plan(first, 0).wholeFrame);
        memory.remember(first, lines, RecognitionPlan {}, 0);

        const RecognitionPlan same = memory.plan(first, 1000);
        QVERIFY(!same.wholeFrame);
        QVERIFY(same.regions.isEmpty());
        QCOMPARE(same.kept, lines);

        Scene later {{page(editor)}};
        later.clock = QStringLiteral("10:41:12");
        const RecognitionPlan clock = memory.plan(lumaOf(draw(later)), 5000);
        QVERIFY(!clock.wholeFrame);
        QCOMPARE(clock.regions.size(), 1);
        QVERIFY(clock.regions.first().read.top() > 640);
        QCOMPARE(clock.kept, lines.mid(0, 1));
        QVERIFY(clock.readShare < 0.02);

        const RecognitionPlan scrolled = memory.plan(lumaOf(draw(Scene {{page(editor, 3)}})), 5000);
        QVERIFY(!scrolled.wholeFrame);
        QString regions;
        for (const ChangedRegion &region : scrolled.regions)
            regions += QDebug::toString(region.read);
        QVERIFY2(scrolled.readShare < 0.2, qPrintable(QString::number(scrolled.readShare) + regions));

        // The clock read on one line with a window name far left of it: the empty panel
        // between stays unread.
        ScreenMemory panel;
        const ReadLine panelLine = lineOfWords({ReadWord {QStringLiteral("Harbour"), QRect(20, 690, 80, 18)},
            ReadWord {"10:41:07", QRect(1150, 690, 90, 18)}});
        panel.remember(first, {panelLine}, RecognitionPlan {}, 0);
        const RecognitionPlan tick = panel.plan(lumaOf(draw(later)), 5000);
        QCOMPARE(tick.regions.size(), 1);
        QVERIFY2(tick.regions.first().read.left() > 1000, qPrintable(QDebug::toString(tick.regions.first().read)));

        QVERIFY(memory.plan(lumaOf(draw(later)), ScreenMemory::wholeFrameIntervalMs).wholeFrame);
        QImage larger(QSize(1440, 900), QImage::Format_RGB32);
        larger.fill(Qt::white);
        QVERIFY(memory.plan(lumaOf(larger), 6000).wholeFrame);
    }

    // A page scrolled on and on is read whole again after a few captures, well before
    // the interval is up; a ticking clock, in the same time, is not.
    void planReadsWholeOnceMuchChanged()
    {
        const QRect editor(40, 30, 760, 560);
        const auto ticks = [&](int count, auto sceneAt) {
            ScreenMemory memory;
            memory.remember(lumaOf(draw(sceneAt(0))), {}, RecognitionPlan {}, 0);
            int tick = 1;
            for (; tick < count; ++tick) {
                LumaFrame frame = lumaOf(draw(sceneAt(tick)));
                const RecognitionPlan plan = memory.plan(frame, tick * 5000);
                if (plan.wholeFrame)
                    break;
                memory.remember(std::move(frame), {}, plan, tick * 5000);
            }
            return tick;
        };
        const int scrolled = ticks(documentLines.size(), [&](int tick) { return Scene {{page(editor, tick)}}; });
        QVERIFY2(scrolled > 1 && scrolled <= 6, qPrintable(QString::number(scrolled)));
        // Eight minutes of it.
        const int clock = ticks(96, [&](int tick) {
            Scene scene {{page(editor)}};
            scene.clock = QStringLiteral("10:%1:%2").arg(41 + tick / 12).arg(tick % 12 * 5, 2, 10, QLatin1Char('0'));
            return scene;
        });
        QCOMPARE(clock, 96);
    }

    // One word changed in a long line: only that word is read again, and the words
    // before it stay as they were read.
    void planReadsAChangedWordAlone()
    {
        const Window before = page(QRect(40, 30, 760, 560));
        Window after = before;
        after.lines[3] = QStringLiteral("Ferry timetable changes in November");
        const LumaFrame first = lumaOf(draw(Scene {{before}}));
        QList<ReadLine> lines;
        for (int i = 0; i < before.lines.size() && i < 15; ++i)
            lines << drawnLine(before, i);
        ScreenMemory memory;
        memory.remember(first, lines, RecognitionPlan {}, 0);

        const RecognitionPlan plan = memory.plan(lumaOf(draw(Scene {{after}})), 5000);
        QVERIFY(!plan.wholeFrame);
        // Tiles are taller than the gap between lines: the lines above and below may
        // lose a word or two of their own, but every line keeps the rest.
        QCOMPARE(plan.kept.size() + plan.spliced.size(), lines.size());
        const auto changedLine = std::find_if(plan.spliced.cbegin(), plan.spliced.cend(),
            [&](const SplicedLine &spliced) { return spliced.line == lines[3].line.box; });
        QVERIFY(changedLine != plan.spliced.cend());
        QVERIFY(changedLine->after.isEmpty());
        const ReadLine stays = lineOfWords(changedLine->before);
        QVERIFY2(stays.line.text.startsWith(QStringLiteral("Ferry timetable")), qPrintable(stays.line.text));
        for (const ChangedRegion &region : plan.regions)
            QVERIFY2(!region.changed.intersects(stays.line.box), qPrintable(QDebug::toString(region.changed)));
    }

    // A line read whole across two windows, the one scrolled and the other not: it
    // cannot move with the scroll, so where its text went is read again.
    void planReadsAgainALineReachingOutOfAScroll()
    {
        const Window beside {QRect(820, 30, 420, 560), documentLines.mid(10, 10)};
        const Window editor = page(QRect(40, 30, 760, 560));
        Window scrolled = editor;
        scrolled.firstLine = 3;
        QList<ReadLine> lines;
        for (int i = 0; i < 15; ++i)
            lines << drawnLine(editor, i);
        const ReadLine joined = lineOfWords(drawnLine(editor, 6).words + drawnLine(beside, 6).words);
        lines[6] = joined;
        ScreenMemory memory;
        memory.remember(lumaOf(draw(Scene {{editor, beside}})), lines, RecognitionPlan {}, 0);

        const RecognitionPlan plan = memory.plan(lumaOf(draw(Scene {{scrolled, beside}})), 5000);
        QVERIFY(!plan.wholeFrame);
        const QRect wentTo = joined.line.box.translated(0, -3 * lineHeight) & editor.frame;
        const bool readAgain = std::any_of(plan.regions.cbegin(), plan.regions.cend(),
            [&](const ChangedRegion &region) { return region.changed.contains(wentTo.center()); });
        QVERIFY2(readAgain, qPrintable(QDebug::toString(wentTo)));
    }

    // A recorded terminal adding a log line a capture, each line like the one before
    // but for its number: appending looks like a scroll by one line, which explains
    // every moved pixel but the number's. No line may move with it keeping its old
    // number ("entry 2" where "entry 3" now shows).
    void lineWithAChangedNumberDoesNotMoveWithAScroll()
    {
        Refinery refinery(QStringLiteral("eng"));
        QList<TextLine> last;
        for (int i = 1; i <= 4; ++i) {
            const auto lines
                = refinery.recognizeFile(QStringLiteral(GLINTMERE_RECOGNITION_FIXTURES "/log-appended/%1.jpg").arg(i));
            QVERIFY(lines);
            last = lines.value();
        }
        const QStringList texts = lineTexts(last);
        for (int entry = 1; entry <= 5; ++entry) {
            const QString number = QStringLiteral("entry %1:").arg(entry);
            QVERIFY2(
                texts.filter(number).size() == 1, qPrintable(number + QLatin1Char('|') + texts.join(QLatin1Char('|'))));
        }
    }

    // A recorded light terminal over a browser page prints a few lines: its scroll
    // leaves a changed region that reaches over the terminal's border into the page.
    // Read as one, the page's cut lines ran on into the terminal's ("lack of
    // freyractive(anon): 412340 kB"), and the merge lost the terminal's lines.
    void aRegionOverTwoWindowsReadsEachWindowAlone()
    {
        Refinery refinery(QStringLiteral("eng"));
        QVERIFY(
            refinery.recognizeFile(QStringLiteral(GLINTMERE_RECOGNITION_FIXTURES "/terminal-over-browser/before.jpg")));
        const auto lines
            = refinery.recognizeFile(QStringLiteral(GLINTMERE_RECOGNITION_FIXTURES "/terminal-over-browser/after.jpg"));
        QVERIFY(lines);
        const QString text = lineTexts(lines.value()).join(QLatin1Char('|'));
        for (const char *shown : {"MemTotal", "MemAvailable", "Buffers", "Mlocked", "SwapFree", "23676960"})
            QVERIFY2(
                text.contains(QLatin1String(shown)), qPrintable(QLatin1String(shown) + QLatin1String(" in: ") + text));
        static const QRegularExpression acrossBorder(QStringLiteral("(lack|Users|Debian).*kB"));
        for (const TextLine &line : lines.value())
            QVERIFY2(!line.text.contains(acrossBorder), qPrintable(line.text));
    }

    // A number typed into a sheet's cell: the cells around it are read as a table's
    // cells, as the whole reading reads the sheet, not as one line that runs the
    // columns together ("26.45 205781" for "26.45" and "20578.1").
    void aChangedCellOfATableIsReadAsCells()
    {
        QList<QStringList> cells = {{"Item", "Shelf", "Count", "Price", "Value"},
            {"Hinges", "R14", "778", "26.45", "20578.1"}, {"Brackets", "R21", "170", "39.15", ""}};
        for (int row = 3; row < 16; ++row)
            cells << QStringList {
                QStringLiteral("Part %1").arg(row), QStringLiteral("R%1").arg(row), "12", "1.50", "18"};
        const QString before = write(sheet(cells));
        cells[2][4] = QStringLiteral("6655.5");
        const QString after = write(sheet(cells));

        LayoutRecorder recorder;
        Refinery refinery(QStringLiteral("eng"), recorder.loader());
        QVERIFY(refinery.recognizeFile(before));
        QVERIFY2(recorder.asked->contains(LayoutHint::Scattered), "the sheet is read whole as a table");
        recorder.asked->clear();
        QVERIFY(refinery.recognizeFile(after));
        QVERIFY(!recorder.asked->isEmpty());
        for (const LayoutHint layout : std::as_const(*recorder.asked))
            QCOMPARE(layout, LayoutHint::Scattered);
    }

    // Several lines of a terminal change at once (`top` redrawn): the part is read as
    // one block of lines, as the whole reading reads the pane. Read with the page
    // layout, a terminal's aligned columns came apart and some were lost.
    void aChangedPartOfATerminalIsReadAsTheWholeReadingReadsIt()
    {
        const Window before = page(QRect(40, 30, 760, 560), 0, true);
        Window after = before;
        for (int line = 3; line < 8; ++line)
            after.lines[line] = documentLines[line + 10];
        const QString first = write(draw(Scene {{before}}));
        const QString second = write(draw(Scene {{after}}));

        LayoutRecorder recorder;
        Refinery refinery(QStringLiteral("eng"), recorder.loader());
        QVERIFY(refinery.recognizeFile(first));
        QVERIFY(recorder.asked->contains(LayoutHint::Block));
        recorder.asked->clear();
        const auto lines = refinery.recognizeFile(second);
        QVERIFY(lines);
        QVERIFY(!recorder.asked->isEmpty());
        for (const LayoutHint layout : std::as_const(*recorder.asked))
            QCOMPARE(layout, LayoutHint::Block);
    }

    // Switching to another window and back: the first window's screen is remembered,
    // so coming back reads only what changed there meanwhile (the clock).
    void planComparesWithTheScreenSwitchedBackTo()
    {
        const QRect maximised(0, 0, screenSize.width(), screenSize.height() - 40);
        const Scene editorScene {{page(maximised)}};
        const LumaFrame editor = lumaOf(draw(editorScene));
        const QList<ReadLine> editorLines = {{{"Harbour master keeps the tide tables", QRect(20, 14, 380, 20)}},
            {{"10:41:07", QRect(1150, 690, 90, 18)}}};
        const LumaFrame terminal = lumaOf(draw(Scene {{page(maximised, 0, true)}}));
        ScreenMemory memory;
        memory.remember(editor, editorLines, memory.plan(editor, 0), 0);
        const RecognitionPlan away = memory.plan(terminal, 5000);
        QVERIFY(away.wholeFrame);
        memory.remember(terminal, {{{"Dark terminal line", QRect(20, 14, 300, 20)}}}, away, 5000);

        Scene back = editorScene;
        back.clock = QStringLiteral("10:41:17");
        const RecognitionPlan returned = memory.plan(lumaOf(draw(back)), 10000);
        QVERIFY(!returned.wholeFrame);
        QVERIFY2(returned.readShare < 0.02, qPrintable(QString::number(returned.readShare)));
        QCOMPARE(returned.kept, editorLines.mid(0, 1));
    }
};

QTEST_MAIN(TestIncrementalRecognition)
#include "tst_incrementalrecognition.moc"
