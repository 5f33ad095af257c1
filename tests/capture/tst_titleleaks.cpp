#include "capture/TitleLeaks.h"

#include <QRegion>
#include <QTest>

using namespace glintmere;

namespace {

const QString oncology = QStringLiteral("Oncology Diagnosis Results - Private Browsing");

// A line of words laid out left to right, 12 px a character, as the recogniser gives them.
ReadLine lineOf(const QString &text, int top = 100)
{
    QList<ReadWord> words;
    int x = 10;
    for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        words << ReadWord {word, QRect(x, top, 12 * int(word.size()), 20)};
        x += 12 * int(word.size()) + 12;
    }
    return lineOfWords(words);
}

QStringList textsOf(const QList<ReadLine> &lines)
{
    QStringList texts;
    for (const ReadLine &line : lines)
        texts << line.line.text;
    return texts;
}

} // namespace

// Lines that show an excluded window's title, or a title word, lose what shows it;
// ordinary lines stay whole.
class TestTitleLeaks : public QObject
{
    Q_OBJECT

private slots:
    void takesOutWhatShowsAHiddenTitle_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("kept");

        const QStringList noWords;
        const QStringList titleOnly {oncology};
        QTest::newRow("whole title in a task list")
            << titleOnly << noWords << "Terminal Oncology Diagnosis Results - Private Browsing Files"
            << QStringList {"Terminal", "Files"};
        QTest::newRow("title cut by the task list")
            << titleOnly << noWords << "Terminal Oncology Diagno… Files" << QStringList {"Terminal", "Files"};
        QTest::newRow("cut, the ellipsis read as dots")
            << titleOnly << noWords << "Oncology Diagno... Files" << QStringList {"Files"};
        QTest::newRow("cut, OCR errors") << titleOnly << noWords << "Term 0ncoIogy Diagnosls Resu1ts - Priv"
                                         << QStringList {"Term"};
        QTest::newRow("another case, another dash")
            << titleOnly << noWords << "ONCOLOGY DIAGNOSIS RESULTS — PRIVATE BROWSING" << QStringList {};
        QTest::newRow("accents") << QStringList {"Résultats d’analyse médicale — Mozilla Firefox"} << noWords
                                 << "Mail RESULTATS D'ANALYSE MEDIC…" << QStringList {"Mail"};
        QTest::newRow("shortest cut") << titleOnly << noWords << "Oncology Di… Files" << QStringList {"Files"};
        QTest::newRow("a shorter cut is ordinary text")
            << titleOnly << noWords << "Oncology D" << QStringList {"Oncology D"};
        QTest::newRow("ordinary text with the same first word")
            << titleOnly << noWords << "Oncology is a field of medicine"
            << QStringList {"Oncology is a field of medicine"};
        QTest::newRow("a like text going on inside a word")
            << titleOnly << noWords << "Oncology diagnostics for beginners"
            << QStringList {"Oncology diagnostics for beginners"};
        QTest::newRow("an icon read as a letter before it")
            << titleOnly << noWords << "Mail xOncology Diagnosis Results" << QStringList {"Mail"};
        QTest::newRow("two titles in one line")
            << QStringList {oncology, "Salary Negotiation Notes — Vim"} << noWords
            << "Oncology Diagno… Terminal Salary Negotia… Files" << QStringList {"Terminal", "Files"};
        QTest::newRow("the same title twice")
            << titleOnly << noWords << "Oncology Diagno… Mail Oncology Diagnosis Res…" << QStringList {"Mail"};
        QTest::newRow("a window's two names") << QStringList {"Quarterly Layoffs Draft\nquarterly-layoffs.odt"}
                                              << noWords << "Files quarterly-layoffs.odt" << QStringList {"Files"};
        QTest::newRow("short title, all of a line") << QStringList {"Vault"} << noWords << "Vault…" << QStringList {};
        QTest::newRow("short title among other words")
            << QStringList {"Vault"} << noWords << "Open the Vault" << QStringList {"Open the Vault"};
        QTest::newRow("no titles") << QStringList {} << noWords << oncology << QStringList {oncology};

        const QStringList defaults {"Private Browsing", "Incognito", "InPrivate"};
        QTest::newRow("title word takes the line")
            << QStringList {} << defaults << "Inbox News Bank - Incognito" << QStringList {};
        QTest::newRow("title word in a window switcher")
            << QStringList {} << defaults << "Bank — Mozilla Firefox Private Browsing" << QStringList {};
        QTest::newRow("title word, OCR error")
            << QStringList {} << defaults << "Bank - Prlvate Brovsing" << QStringList {};
        QTest::newRow("like words are ordinary text") << QStringList {} << defaults << "The meeting was held in private"
                                                      << QStringList {"The meeting was held in private"};
        QTest::newRow("a title word inside a word")
            << QStringList {} << defaults << "IncognitoMode settings" << QStringList {"IncognitoMode settings"};
    }
    void takesOutWhatShowsAHiddenTitle()
    {
        QFETCH(QStringList, titles);
        QFETCH(QStringList, words);
        QFETCH(QString, line);
        QFETCH(QStringList, kept);
        const ReadLine read = lineOf(line);
        const FilteredLines filtered = TitleLeakFilter(HiddenTitles {titles, words}).filter({read});
        QCOMPARE(textsOf(filtered.lines), kept);

        // What is taken out is painted out, and nothing that stays.
        QRegion painted;
        for (const QRect &rect : filtered.removed)
            painted += rect;
        QStringList keptWords;
        for (const ReadLine &part : filtered.lines)
            keptWords += part.line.text.split(QLatin1Char(' '));
        for (const ReadWord &word : read.words) {
            const bool stays = keptWords.contains(word.text);
            QVERIFY2(painted.contains(word.box.center()) != stays, qPrintable(word.text));
            if (!stays)
                QVERIFY(painted.contains(word.box));
        }
        // Parts kept keep their words and places.
        for (const ReadLine &part : filtered.lines) {
            for (const ReadWord &word : part.words)
                QVERIFY(read.words.contains(word));
        }
    }

    void lineWithoutWordsGoesWhole()
    {
        ReadLine line {TextLine {"Terminal Oncology Diagno… Files", QRect(0, 0, 300, 20)}};
        const FilteredLines filtered = TitleLeakFilter(HiddenTitles {{oncology}, {}}).filter({line, lineOf("Files")});
        QCOMPARE(textsOf(filtered.lines), QStringList {"Files"});
        QCOMPARE(filtered.removed.size(), 1);
        QVERIFY(filtered.removed.first().contains(line.line.box));
    }

    void hostileTitles()
    {
        // Long, control characters, nothing comparable at all: nothing breaks, and the
        // start of a long title is still found.
        QString longTitle = QStringLiteral("Clinic Appointment Letter ");
        for (int i = 0; i < 2000; ++i)
            longTitle += QStringLiteral("\x1b[2J\x07 word%1 ").arg(i);
        QStringList titles {longTitle, QStringLiteral("— … !!"), QString(), QStringLiteral("OK")};
        // A program flooding the screen with windows: the work stays bounded.
        for (int i = 0; i < 5000; ++i)
            titles << QStringLiteral("Window number %1 of many").arg(i) + QString(200, QLatin1Char('\n'));
        const TitleLeakFilter filter(HiddenTitles {titles, {""}});
        const FilteredLines filtered
            = filter.filter({lineOf("Clinic Appointment Lett…"), lineOf("— … !!"), lineOf("OK"), lineOf("Files")});
        QCOMPARE(textsOf(filtered.lines), (QStringList {"— … !!", "OK", "Files"}));
    }
};

QTEST_GUILESS_MAIN(TestTitleLeaks)
#include "tst_titleleaks.moc"
