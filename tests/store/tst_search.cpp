#include "SearchReference.h"
#include "StoreFixture.h"

#include "store/Database.h"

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
    SearchReference m_reference;

private slots:
    void initTestCase()
    {
        m_db = m_fixture.open();
        QVERIFY(m_db);
        // Captures spread over several blocks of seconds, a few sharing one second,
        // each with a pair of sample lines so that matches are sparse and dense.
        qint64 second = 1'700'000'000;
        QList<CaptureRecord> captures;
        for (int i = 0; i < 120; ++i) {
            second += (i % 7 == 0) ? 0 : 37 * (1 + i % 5);
            CaptureRecord capture = StoreFixture::capture(
                second, {sampleLines[i % sampleLines.size()], sampleLines[(i * 5 + 3) % sampleLines.size()]});
            capture.url = QUrl::fromLocalFile(QStringLiteral("/captures/%1.jpg").arg(i));
            if (i % 11 == 0)
                capture.tags.clear();
            captures << capture;
        }
        const QString error = m_reference.write(*m_db, captures);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void matchesTheReference_data()
    {
        QTest::addColumn<QString>("text");
        const QStringList texts = {
            "",
            "cafe",
            "MENU",
            "é",
            "e",
            "me",
            "résumé",
            "resume",
            "\"",
            "\"hello\"",
            "hello\" AND",
            "AND",
            "*",
            " * ",
            "%",
            "_",
            "100%",
            "\\",
            "\\users",
            "near(",
            "NEAR(a",
            "'",
            "it's",
            " ",
            "  ",
            "  two",
            "x",
            "ω",
            "ωmega",
            "\U0001F600",
            "\U0001F600 s",
            "fi",
            "file",
            "absent",
            "zz",
            "q",
            QString(5000, QLatin1Char('a')),
            QString::fromUtf8("\xef\xbf\xbd"),
            QString::fromUtf8("\u0301"),
            "\x1f",
            "e\x1f"
            "c",
            "menu\x1f"
            "na",
        };
        for (const QString &text : texts)
            QTest::newRow(qPrintable(QStringLiteral("[%1]").arg(text.left(20)))) << text;
    }
    void matchesTheReference()
    {
        QFETCH(QString, text);
        const QList<qint64> expected = m_reference.ids(text);
        QCOMPARE(ids(m_db->slicesPage(text, std::nullopt, 1000).value()), expected);
        QCOMPARE(pagedSearch(*m_db, text, 7), expected);
    }

    void firstPageStopsAtTheLimit()
    {
        const auto page = m_db->slicesPage(QStringLiteral("e"), std::nullopt, 5).value();
        QCOMPARE(ids(page), m_reference.ids(QStringLiteral("e")).mid(0, 5));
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
        const QHash<QDate, int> expected = m_reference.days(text);
        const auto days = m_db->daysPage(text, std::nullopt, 100).value();
        QCOMPARE(days.size(), expected.size());
        for (const DayRow &day : days)
            QCOMPARE(day.count, expected.value(day.day));
    }
};

QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
