#include "StoreFixture.h"

#include "store/Database.h"
#include "store/TextFolding.h"

#include <QTest>

using namespace glintmere;

namespace {

// Lines chosen to trip a search that treats the text as syntax or forgets folding.
const QStringList sampleLines = {
    QStringLiteral("Café menu"),
    QStringLiteral("CAFE MENU"),
    QStringLiteral("naïve résumé"),
    QStringLiteral("say \"hello\" AND goodbye"),
    QStringLiteral("100% done_ok"),
    QStringLiteral("C:\\Users\\me"),
    QStringLiteral("NEAR(a b) * OR -x"),
    QStringLiteral("it's a 'quote'"),
    QStringLiteral("  two  spaces"),
    QStringLiteral("x"),
    QStringLiteral("Ωmega \U0001F600 smile"),
    QStringLiteral("ﬁle ligature"),
    QString(),
};

struct Corpus
{
    QList<CaptureRecord> captures;
    // Ids, newest first, as the store assigned them.
    QList<SliceRow> rowsNewestFirst;
};

// The meaning of a search, written the slow and obvious way.
QList<qint64> referenceSearch(const Corpus &corpus, const QString &text)
{
    const QString needle = foldText(text);
    QList<qint64> ids;
    QHash<QUrl, const CaptureRecord *> byUrl;
    for (const CaptureRecord &capture : corpus.captures)
        byUrl.insert(capture.url, &capture);
    for (const SliceRow &row : corpus.rowsNewestFirst) {
        const CaptureRecord *capture = byUrl.value(row.uri);
        bool match = text.isEmpty();
        for (const QString &tag : capture->tags)
            match = match || (!needle.isEmpty() && foldText(tag).contains(needle));
        if (match)
            ids << row.id;
    }
    return ids;
}

QList<qint64> ids(const QList<SliceRow> &rows)
{
    QList<qint64> result;
    for (const SliceRow &row : rows)
        result << row.id;
    return result;
}

QList<qint64> pagedSearch(const Database &db, const QString &text, int pageSize)
{
    QList<SliceRow> all;
    std::optional<SliceKey> after;
    for (;;) {
        const auto page = db.slicesPage(text, after, pageSize).value();
        all += page;
        if (page.size() < pageSize)
            return ids(all);
        after = page.last().key();
    }
}

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    std::unique_ptr<Database> m_db;
    Corpus m_corpus;

private slots:
    void initTestCase()
    {
        m_db = m_fixture.open();
        QVERIFY(m_db);
        // Captures spread over several blocks of seconds, a few sharing one second,
        // each with a pair of sample lines so that matches are sparse and dense.
        qint64 second = 1'700'000'000;
        for (int i = 0; i < 120; ++i) {
            second += (i % 7 == 0) ? 0 : 37 * (1 + i % 5);
            CaptureRecord capture = StoreFixture::capture(second, {sampleLines[i % sampleLines.size()],
                                                                   sampleLines[(i * 5 + 3) % sampleLines.size()]});
            capture.url = QUrl::fromLocalFile(QStringLiteral("/captures/%1.jpg").arg(i));
            if (i % 11 == 0)
                capture.tags.clear();
            m_corpus.captures << capture;
        }
        const auto outcome = m_db->writeCaptures(m_corpus.captures);
        QVERIFY(outcome);
        for (const auto &row : outcome->rows)
            m_corpus.rowsNewestFirst << *row;
        std::sort(m_corpus.rowsNewestFirst.begin(), m_corpus.rowsNewestFirst.end(),
                  [](const SliceRow &a, const SliceRow &b) { return a.id > b.id; });
    }

    void matchesTheReference_data()
    {
        QTest::addColumn<QString>("text");
        const QStringList texts = {
            "", "cafe", "MENU", "é", "e", "me", "résumé", "resume", "\"", "\"hello\"", "hello\" AND",
            "AND", "*", " * ", "%", "_", "100%", "\\", "\\users", "near(", "NEAR(a", "'", "it's",
            " ", "  ", "  two", "x", "ω", "ωmega", "\U0001F600", "\U0001F600 s", "fi", "file",
            "absent", "zz", "q", QString(5000, QLatin1Char('a')), QString::fromUtf8("\xef\xbf\xbd"),
            QString::fromUtf8("\u0301"), "\x1f", "e\x1f" "c", "menu\x1f" "na",
        };
        for (const QString &text : texts)
            QTest::newRow(qPrintable(QStringLiteral("[%1]").arg(text.left(20)))) << text;
    }
    void matchesTheReference()
    {
        QFETCH(QString, text);
        const QList<qint64> expected = referenceSearch(m_corpus, text);
        QCOMPARE(ids(m_db->slicesPage(text, std::nullopt, 1000).value()), expected);
        QCOMPARE(pagedSearch(*m_db, text, 7), expected);
    }

    void firstPageStopsAtTheLimit()
    {
        const auto page = m_db->slicesPage(QStringLiteral("e"), std::nullopt, 5).value();
        QCOMPARE(ids(page), referenceSearch(m_corpus, QStringLiteral("e")).mid(0, 5));
    }

    void daysCountOnlyMatchingCaptures_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << QString();
        QTest::newRow("trigram") << QStringLiteral("cafe");
        QTest::newRow("short") << QStringLiteral("x");
        QTest::newRow("absent") << QStringLiteral("absent");
    }
    void daysCountOnlyMatchingCaptures()
    {
        QFETCH(QString, text);
        QHash<QDate, int> expected;
        for (const qint64 id : referenceSearch(m_corpus, text)) {
            const auto row = std::find_if(m_corpus.rowsNewestFirst.begin(), m_corpus.rowsNewestFirst.end(),
                                          [&](const SliceRow &r) { return r.id == id; });
            ++expected[QDateTime::fromSecsSinceEpoch(row->timestamp).date()];
        }
        const auto days = m_db->daysPage(text, std::nullopt, 100).value();
        QCOMPARE(days.size(), expected.size());
        for (const DayRow &day : days)
            QCOMPARE(day.count, expected.value(day.day));
    }
};

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
