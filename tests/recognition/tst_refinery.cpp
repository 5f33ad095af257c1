#include "recognition/OcrEngine.h"
#include "recognition/PartReading.h"
#include "recognition/RecognitionImage.h"
#include "recognition/Refinery.h"

#include "StdoutCapture.h"
#include "TestEnvironment.h"
#include "TextPictures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

using namespace glintmere;

namespace {

const QString failurePrefix = QStringLiteral("Unable to perform the requests: ");

QByteArray pngBytes()
{
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::white);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A valid JPEG whose frame header claims `width` x `height` pixels.
QByteArray jpegClaimingSize(int width, int height)
{
    QByteArray bytes = textJpeg({}, {QSize(64, 64)});
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    Q_ASSERT(frame > 0);
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return bytes;
}

struct Outcome
{
    QStringList lines; // what recognizeText returned
    QStringList console; // the console lines it printed
};

// Console lines are read outside the capture, so that a failing comparison's own
// message still reaches the test log.
Outcome recognizeQuietly(Refinery &refinery, const QUrl &url)
{
    StdoutCapture console;
    Outcome outcome;
    outcome.lines = refinery.recognizeText(url);
    outcome.console = console.lines();
    return outcome;
}

} // namespace

class TestRefinery : public QObject
{
    Q_OBJECT

    TestEnvironment m_environment;
    QTemporaryDir m_files;

    QUrl writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_files.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write the fixture %s", qPrintable(path));
        return QUrl::fromLocalFile(path);
    }

private slots:
    void drawnLinesComeBackInOrder()
    {
        const QStringList shown = {QStringLiteral("Quarterly report draft"), QStringLiteral("Meeting notes 2024"),
            QStringLiteral("Send invoice to Alice")};
        const auto [lines, console]
            = recognizeQuietly(Refinery::shared(), writeFile(QStringLiteral("lines.jpg"), textJpeg(shown)));
        QCOMPARE(lines, shown);
        QCOMPARE(console, QStringList {QStringLiteral("Starting recognition")});
    }

    void imageWithoutTextGivesNoLines()
    {
        const auto [lines, console]
            = recognizeQuietly(Refinery::shared(), writeFile(QStringLiteral("blank.jpg"), textJpeg({})));
        QCOMPARE(lines, QStringList());
        QCOMPARE(console, QStringList {QStringLiteral("Starting recognition")});
    }

    // A window on a blacked-out screen (excluded windows around it): the window's edge
    // must not come back as a line of spaces beside its text.
    void windowOnBlackGivesOnlyItsText()
    {
        QImage screen(1280, 800, QImage::Format_RGB32);
        screen.fill(Qt::black);
        QPainter painter(&screen);
        painter.fillRect(500, 420, 700, 300, Qt::white);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(36);
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(518, 470, QStringLiteral("Visible harbour text"));
        painter.drawText(518, 512, QStringLiteral("Tide tables"));
        painter.end();
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        screen.save(&buffer, "JPEG", 90);
        const auto [lines, console]
            = recognizeQuietly(Refinery::shared(), writeFile(QStringLiteral("window.jpg"), bytes));
        QCOMPARE(lines, (QStringList {QStringLiteral("Visible harbour text"), QStringLiteral("Tide tables")}));
    }

    // A part cut out at the image's edge (a terminal's changed lines, a PDF viewer
    // beside them) is read with a border of its own background: the words that start
    // at the edge come back, as a reading of the whole image finds them.
    void partAtTheImageEdgeKeepsItsFirstWords()
    {
        QFile file(QStringLiteral(GLINTMERE_RECOGNITION_FIXTURES "/terminal-at-edge.jpg"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const auto image = decodeJpegForRecognition(file.readAll());
        QVERIFY(image);
        const auto engine = OcrEngine::load(QStringLiteral("eng"));
        QVERIFY(engine);
        const auto lines = readPart(*engine.value(), image.value().get(), QRect(0, 20, 1094, 346));
        QVERIFY(lines);
        const QStringList texts = lineTexts(textLinesOf(lines.value()));
        for (const QString &expected : {QStringLiteral("106 107 108"), QStringLiteral("job 1 finished in 37 ms")})
            QVERIFY2(texts.contains(expected), qPrintable(texts.join(QLatin1Char('|'))));
    }

    // Output in columns at a terminal's size (a dark one beside a light listing): each
    // row comes back as one line, every column and number of it, where it was drawn.
    void smallTextInColumnsIsReadRowByRow()
    {
        const QStringList terminal = {QStringLiteral("dev  dev   48213  Mar  3 09:14  ledger.csv"),
            QStringLiteral("dev  dev    4096  Jan 17 11:02  invoices"),
            QStringLiteral("dev  dev     771  Oct 29 17:45  notes.txt"),
            QStringLiteral("dev  dev   90316  Jun  8 08:30  build.sh")};
        const QStringList listing = {QStringLiteral("HIN-111   Hinge     266   189.04   Lisbon"),
            QStringLiteral("WID-924   Widget    348    38.88   Oslo"),
            QStringLiteral("VAL-577   Valve     362    92.35   Osaka"),
            QStringLiteral("RAT-844   Ratchet   261   108.29   Tampere")};
        QImage screen(1920, 1080, QImage::Format_RGB32);
        screen.fill(QColor(0x30, 0x30, 0x38));
        QPainter painter(&screen);
        QFont mono(QStringLiteral("DejaVu Sans Mono"));
        mono.setPixelSize(13);
        painter.setFont(mono);
        const auto drawWindow = [&](const QRect &frame, QColor background, QColor ink, const QStringList &rows) {
            painter.fillRect(frame, background);
            painter.setPen(ink);
            QList<int> baselines;
            for (int i = 0; i < rows.size(); ++i) {
                baselines << frame.top() + 30 + 17 * i;
                painter.drawText(frame.left() + 12, baselines.last(), rows[i]);
            }
            return baselines;
        };
        const QList<int> terminalBaselines
            = drawWindow(QRect(40, 60, 820, 700), QColor(0x1d, 0x1f, 0x21), QColor(0xc5, 0xc8, 0xc6), terminal);
        const QList<int> listingBaselines
            = drawWindow(QRect(900, 60, 900, 700), QColor(0xfa, 0xfa, 0xfa), QColor(0x20, 0x20, 0x20), listing);
        painter.end();
        const auto lines = Refinery(QStringLiteral("eng")).recognizePicture(screen);
        QVERIFY2(lines, qPrintable(lines.error()));
        // Letters and digits only: a stray mark or a space lost between columns is no
        // lost column.
        const auto words = [](QString text) { return text.removeIf([](QChar c) { return !c.isLetterOrNumber(); }); };
        const auto check = [&](const QStringList &rows, const QList<int> &baselines) {
            for (int i = 0; i < rows.size(); ++i) {
                const auto read = std::find_if(lines->cbegin(), lines->cend(),
                    [&](const ReadLine &line) { return words(line.line.text) == words(rows[i]); });
                QVERIFY2(read != lines->cend(),
                    qPrintable(rows[i] + QStringLiteral(" not in: ")
                        + lineTexts(textLinesOf(lines.value())).join(QLatin1Char('|'))));
                QVERIFY2(read->line.box.top() < baselines[i] && read->line.box.bottom() >= baselines[i] - 2,
                    qPrintable(QDebug::toString(read->line.box)));
            }
        };
        check(terminal, terminalBaselines);
        check(listing, listingBaselines);
    }

    // The second file holds the same bytes as the first: its lines come from the first
    // recognition. A different image after it must not be answered from that.
    void repeatedImageGivesTheSameLinesAndAChangedOneItsOwn()
    {
        const QStringList first = {QStringLiteral("Unchanged screen")};
        const QStringList second = {QStringLiteral("Something new appeared")};
        const QByteArray firstJpeg = textJpeg(first);
        Refinery refinery(QStringLiteral("eng"));
        QCOMPARE(refinery.recognizeText(writeFile(QStringLiteral("a.jpg"), firstJpeg)), first);
        const auto [again, console] = recognizeQuietly(refinery, writeFile(QStringLiteral("a-again.jpg"), firstJpeg));
        QCOMPARE(again, first);
        QCOMPARE(console, QStringList {QStringLiteral("Starting recognition")});
        QCOMPARE(refinery.recognizeText(writeFile(QStringLiteral("b.jpg"), textJpeg(second))), second);
    }

    // Overlapping capture ticks recognise at the same time; each must get the lines of
    // its own image, never a neighbour's or a garbled mix.
    void overlappingCallsKeepTheirOwnResults()
    {
        QList<QPair<QUrl, QStringList>> jobs;
        const QStringList words = {QStringLiteral("Apples"), QStringLiteral("Bananas"), QStringLiteral("Cherries")};
        for (const QString &word : words) {
            const QStringList lines = {word + QStringLiteral(" on the table")};
            jobs.append({writeFile(word + QStringLiteral(".jpg"), textJpeg(lines)), lines});
        }
        QThreadPool pool;
        pool.setMaxThreadCount(int(jobs.size()));
        Refinery refinery(QStringLiteral("eng"));
        const QList<QStringList> results = QtConcurrent::blockingMapped(&pool, jobs,
            [&refinery](const QPair<QUrl, QStringList> &job) { return refinery.recognizeText(job.first); });
        for (int i = 0; i < jobs.size(); ++i)
            QCOMPARE(results[i], jobs[i].second);
    }

    void unreadableInputIsReportedAndGivesNoLines_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason");
        const QByteArray valid = textJpeg({QStringLiteral("Cut short")});
        QTest::newRow("missing file") << QString() << QByteArray() << QStringLiteral("No such file");
        QTest::newRow("empty file") << "empty.jpg" << QByteArray() << QStringLiteral("empty");
        QTest::newRow("text file") << "notes.jpg" << QByteArray("just some words\n") << QStringLiteral("not a JPEG");
        QTest::newRow("PNG named .jpg") << "png.jpg" << pngBytes() << QStringLiteral("not a JPEG");
        QTest::newRow("truncated JPEG") << "cut.jpg" << valid.left(valid.size() / 2) << QStringLiteral("damaged");
        QTest::newRow("header only") << "header.jpg" << valid.left(200) << QStringLiteral("JPEG");
        QTest::newRow("1x1 image") << "dot.jpg" << textJpeg({}, {QSize(1, 1)}) << QStringLiteral("too small");
        QTest::newRow("16000x16000 header") << "huge.jpg" << jpegClaimingSize(16000, 16000) << QStringLiteral("larger");
    }
    void unreadableInputIsReportedAndGivesNoLines()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const QUrl url = name.isEmpty() ? QUrl::fromLocalFile(m_files.filePath(QStringLiteral("absent.jpg")))
                                        : writeFile(name, bytes);
        const auto [recognised, lines] = recognizeQuietly(Refinery::shared(), url);
        QCOMPARE(recognised, QStringList());
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("Starting recognition"));
        QVERIFY2(lines[1].startsWith(failurePrefix) && lines[1].endsWith(QLatin1Char('.'))
                && !lines[1].endsWith(QStringLiteral("..")) && lines[1].contains(reason),
            qPrintable(lines[1]));
    }

    void nonLocalLocationIsRefused()
    {
        const auto [lines, console]
            = recognizeQuietly(Refinery::shared(), QUrl(QStringLiteral("https://example.com/1_1.jpg")));
        QCOMPARE(lines, QStringList());
        QVERIFY2(console.value(1).startsWith(failurePrefix), qPrintable(console.join(QLatin1Char('\n'))));
    }

    void missingLanguageDataIsReported()
    {
        const QUrl url = writeFile(QStringLiteral("language.jpg"), textJpeg({QStringLiteral("Hello")}));
        Refinery refinery(QStringLiteral("eng+zzz"));
        const auto [lines, console] = recognizeQuietly(refinery, url);
        QCOMPARE(lines, QStringList());
        QVERIFY2(console.value(1).contains(QStringLiteral("\"zzz\" cannot be loaded")),
            qPrintable(console.join(QLatin1Char('\n'))));
    }

    // The settings window changes the languages while the program runs: the next
    // recognition, of the very same image too, reads with the new ones.
    void changedLanguagesApplyToTheNextRecognition()
    {
        const QStringList shown = {QStringLiteral("Hello")};
        const QUrl url = writeFile(QStringLiteral("relanguage.jpg"), textJpeg(shown));
        Refinery refinery(QStringLiteral("eng"));
        QCOMPARE(refinery.recognizeText(url), shown);
        refinery.setLanguages(QStringLiteral("eng+zzz"));
        QCOMPARE(refinery.languages(), QStringLiteral("eng+zzz"));
        const auto [lines, console] = recognizeQuietly(refinery, url);
        QCOMPARE(lines, QStringList());
        QVERIFY2(console.value(1).contains(QStringLiteral("\"zzz\" cannot be loaded")),
            qPrintable(console.join(QLatin1Char('\n'))));
        refinery.setLanguages(QStringLiteral("eng"));
        QCOMPARE(refinery.recognizeText(url), shown);
    }

    void languagesComeFromEnvironmentOrSetting_data()
    {
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing set") << QString() << QString() << "eng";
        QTest::newRow("setting") << QString() << "eng+deu"
                                 << "eng+deu";
        QTest::newRow("environment wins") << "fra"
                                          << "eng+deu"
                                          << "fra";
        QTest::newRow("path in setting") << QString() << "../../tmp/x"
                                         << "eng";
        QTest::newRow("empty name") << "eng++deu" << QString() << "eng";
    }
    void languagesComeFromEnvironmentOrSetting()
    {
        QFETCH(QString, environment);
        QFETCH(QString, setting);
        QFETCH(QString, expected);
        QSettings settings(m_environment.settingsFile(), QSettings::IniFormat);
        if (setting.isEmpty())
            settings.remove(QStringLiteral("ocr/languages"));
        else
            settings.setValue(QStringLiteral("ocr/languages"), setting);
        settings.sync();
        if (environment.isEmpty())
            qunsetenv("GLINTMERE_OCR_LANGUAGES");
        else
            qputenv("GLINTMERE_OCR_LANGUAGES", environment.toUtf8());
        QCOMPARE(Refinery::configuredLanguages(), expected);
        qunsetenv("GLINTMERE_OCR_LANGUAGES");
        settings.remove(QStringLiteral("ocr/languages"));
        settings.sync();
    }
};

QTEST_MAIN(TestRefinery)
#include "tst_refinery.moc"
