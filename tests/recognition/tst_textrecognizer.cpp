#include "recognition/FakeTextRecognizer.h"
#include "recognition/PartReading.h"
#include "recognition/RecognitionImage.h"
#include "recognition/Refinery.h"
#include "recognition/ScreenPanes.h"
#include "recognition/ScreenReader.h"

#include "TestEnvironment.h"
#include "TextPictures.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

#include <leptonica/allheaders.h>

#include <atomic>

using namespace glintmere;

namespace {

// A screen of "words": black bars on white, `lineCount` lines of five, each bar as
// wide as its entry in `widths` (line by line), so that a changed width is a changed word.
QImage barScreen(const QList<int> &widths, int lineCount = 12)
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int line = 0; line < lineCount; ++line) {
        int x = 40;
        for (int word = 0; word < 5; ++word) {
            const int width = widths.value(line * 5 + word, 40 + 7 * ((line + word) % 6));
            painter.fillRect(QRect(x, 40 + line * 48, width, 16), Qt::black);
            x += width + 24;
        }
    }
    return image;
}

PixPtr pixOf(const QImage &image)
{
    Expected<PixPtr> pix = pixForRecognition(image);
    return pix ? std::move(pix.value()) : PixPtr();
}

// The fake recognizer, counting what it is given to read.
struct CountingFake
{
    std::shared_ptr<std::atomic<qint64>> pixelsRead = std::make_shared<std::atomic<qint64>>(0);

    TextRecognizerLoader loader() const
    {
        struct Counting final : TextRecognizer
        {
            std::shared_ptr<std::atomic<qint64>> pixels;
            Expected<QList<ReadLine>> read(Pix *picture, LayoutHint layout) override
            {
                *pixels += qint64(pixGetWidth(picture)) * pixGetHeight(picture);
                return FakeTextRecognizer().read(picture, layout);
            }
        };
        return [pixels = pixelsRead](const QString &) -> Expected<std::unique_ptr<TextRecognizer>> {
            auto recognizer = std::make_unique<Counting>();
            recognizer->pixels = pixels;
            return std::unique_ptr<TextRecognizer>(std::move(recognizer));
        };
    }
};

} // namespace

class TextRecognizerTest : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;

private slots:
    // Equal marks read equal wherever they stand; a changed one reads differently, and
    // boxes are where the marks are.
    void fakeReadsMarksAsWords()
    {
        QImage image(400, 120, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(QRect(10, 10, 30, 12), Qt::black);
        painter.fillRect(QRect(60, 10, 30, 12), Qt::black);
        painter.fillRect(QRect(110, 10, 50, 12), Qt::black);
        painter.fillRect(QRect(10, 60, 30, 12), Qt::black);
        painter.end();
        const PixPtr pix = pixOf(image);
        const auto lines = FakeTextRecognizer().read(pix.get(), LayoutHint::Page);
        QVERIFY(lines);
        QCOMPARE(lines->size(), 2);
        const QList<ReadWord> &first = lines->at(0).words;
        QCOMPARE(first.size(), 3);
        QCOMPARE(first[0].text, first[1].text);
        QVERIFY(first[2].text != first[0].text);
        QCOMPARE(first[2].box, QRect(110, 10, 50, 12));
        QCOMPARE(lines->at(1).line.text, first[0].text);
        QCOMPARE(lines->at(1).line.box, QRect(10, 60, 30, 12));
    }

    // A pane is read alone, cut out with a border, and its boxes come back in the
    // screen's coordinates; what another pane shows within its bounds is not read.
    void paneIsReadAloneInScreenCoordinates()
    {
        ScreenPanes panes;
        panes.area = QRect(0, 0, 400, 200);
        panes.pane.assign(400 * 200, 0);
        panes.bounds = {QRect(100, 50, 200, 100), QRect(220, 60, 60, 30)};
        panes.table = {false, false};
        for (int y = 60; y < 90; ++y) {
            for (int x = 220; x < 280; ++x)
                panes.pane[std::size_t(y) * 400 + std::size_t(x)] = 1;
        }
        QImage image(400, 200, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.fillRect(QRect(120, 100, 40, 10), Qt::black); // in pane 0
        painter.fillRect(QRect(230, 70, 40, 10), Qt::black); // in pane 1, within pane 0's bounds
        painter.fillRect(QRect(10, 10, 40, 10), Qt::black); // outside both
        painter.end();
        const PixPtr pix = pixOf(image);
        FakeTextRecognizer fake;
        const auto lines = readPane(fake, pix.get(), panes, 0);
        QVERIFY(lines);
        QCOMPARE(lines->size(), 1);
        QCOMPARE(lines->at(0).line.box, QRect(120, 100, 40, 10));
    }

    void environmentPicksTheRecognizer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bars.jpg"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(jpegOf(barScreen({}, 2), 95)) > 0);
        file.close();
        qputenv("GLINTMERE_TEXT_RECOGNIZER", "fake");
        const auto lines = Refinery(QStringLiteral("eng")).recognizeFile(path, Refinery::Sequence::Alone);
        qunsetenv("GLINTMERE_TEXT_RECOGNIZER");
        QVERIFY(lines);
        QCOMPARE(lines->size(), 2);
        QVERIFY(lines->at(0).text.startsWith(QLatin1Char('w')));
    }

    // Read one after another, a frame of which one word changed is read in part, and
    // the lines merged with those kept are those of a whole reading of it.
    void mergedLinesOfTheFakeMatchAWholeReading_data()
    {
        QTest::addColumn<QList<int>>("changedWords"); // indexes of words made wider
        QTest::newRow("a word inside a line") << QList<int> {12};
        QTest::newRow("the last word of a line") << QList<int> {24};
        QTest::newRow("words on two lines") << QList<int> {3, 51};
    }

    void mergedLinesOfTheFakeMatchAWholeReading()
    {
        QFETCH(QList<int>, changedWords);
        QTemporaryDir dir;
        const auto write = [&](const QString &name, const QImage &image) {
            const QString path = dir.filePath(name);
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(jpegOf(image, 95)) <= 0)
                return QString();
            return path;
        };
        QList<int> widths;
        for (int i = 0; i < 60; ++i)
            widths << 40 + 7 * (i % 6);
        const QString before = write(QStringLiteral("1.jpg"), barScreen(widths));
        for (int word : changedWords)
            widths[word] += 12;
        const QString after = write(QStringLiteral("2.jpg"), barScreen(widths));
        QVERIFY(!before.isEmpty() && !after.isEmpty());

        CountingFake fake;
        Refinery incremental(QStringLiteral("eng"), fake.loader());
        QVERIFY(incremental.recognizeFile(before));
        const qint64 wholeCost = fake.pixelsRead->exchange(0);
        const auto merged = incremental.recognizeFile(after);
        QVERIFY(merged);
        QVERIFY2(*fake.pixelsRead * 10 < wholeCost, "only what changed is read");

        const auto whole
            = Refinery(QStringLiteral("eng"), fake.loader()).recognizeFile(after, Refinery::Sequence::Alone);
        QVERIFY(whole);
        QCOMPARE(lineTexts(merged.value()), lineTexts(whole.value()));
        for (qsizetype i = 0; i < whole->size(); ++i)
            QCOMPARE(merged->at(i).box, whole->at(i).box);
    }

    // Grabs are read from memory, each screen against its own last frames: a screen
    // read between two frames of another does not make the other read whole, and an
    // unchanged grab is not read at all.
    void eachScreenIsReadAgainstItsOwnFrames()
    {
        QList<int> widths;
        for (int i = 0; i < 60; ++i)
            widths << 40 + 9 * (i % 5);
        const QImage first = barScreen(widths);
        widths[17] += 12;
        const QImage firstChanged = barScreen(widths);
        const QImage second = barScreen({}, 6);

        CountingFake fake;
        Refinery refinery(QStringLiteral("eng"), fake.loader());
        ScreenReader left, right;
        QVERIFY(refinery.recognizeScreen(first, &left));
        QVERIFY(refinery.recognizeScreen(second, &right));
        const qint64 wholeCost = fake.pixelsRead->exchange(0);
        const auto changed = refinery.recognizeScreen(firstChanged, &left);
        QVERIFY(changed);
        QVERIFY2(*fake.pixelsRead * 20 < wholeCost, "only what changed is read");
        const auto whole = Refinery(QStringLiteral("eng"), fake.loader()).recognizeScreen(firstChanged);
        QCOMPARE(lineTexts(textLinesOf(changed.value())), lineTexts(textLinesOf(whole.value())));

        fake.pixelsRead->store(0);
        const auto unchanged = refinery.recognizeScreen(second.copy(), &right);
        QVERIFY(unchanged);
        QCOMPARE(*fake.pixelsRead, 0);
        QCOMPARE(unchanged->size(), 6);
    }
};

QTEST_GUILESS_MAIN(TextRecognizerTest)
#include "tst_textrecognizer.moc"
