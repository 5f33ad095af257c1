#include "SearchReference.h"
#include "StoreFixture.h"

#include "store/CaptureIds.h"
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
    QHash<qint64, CaptureWindow> m_windowOf;
    QHash<qint64, int> m_monitorOf;

    // Two windows of one program under different instance names, another program,
    // and captures without a known window.
    static CaptureWindow windowOf(int capture)
    {
        switch (capture % 4) {
        case 0:
            return {QStringLiteral("Navigator"), QStringLiteral("firefox"), QStringLiteral("Mozilla Firefox")};
        case 1:
            return {QStringLiteral("gnome-terminal-server"), QStringLiteral("Gnome-terminal"), QStringLiteral("~")};
        case 2:
            return {QStringLiteral("firefox"), QStringLiteral("firefox"), QStringLiteral("Library")};
        default:
            return {};
        }
    }

    // The reference's answer narrowed the plain way: the app by either part of its
    // class in any case, the days by each capture's local date.
    QList<qint64> expectedIds(const SearchQuery &query) const
    {
        QList<qint64> expected;
        for (const qint64 id : m_reference.ids(query.text)) {
            const CaptureWindow window = m_windowOf.value(id);
            if (!query.app.isEmpty() && window.appInstance.compare(query.app, Qt::CaseInsensitive) != 0
                && window.appClass.compare(query.app, Qt::CaseInsensitive) != 0)
                continue;
            const QDate day = QDateTime::fromSecsSinceEpoch(captureids::secondOfId(id)).date();
            if ((query.firstDay && day < *query.firstDay) || (query.lastDay && day > *query.lastDay))
                continue;
            if (query.monitor != 0 && m_monitorOf.value(id) != query.monitor)
                continue;
            expected << id;
        }
        return expected;
    }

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
            capture.window = windowOf(i);
            // A second monitor on most captures, a third on a few.
            capture.monitor = i % 13 == 0 ? 3 : 1 + i % 2;
            captures << capture;
        }
        const QString error = m_reference.write(*m_db, captures);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Written in order, so the newest first are the captures from the last.
        const QList<StoredCapture> &stored = m_reference.newestFirst();
        QCOMPARE(stored.size(), captures.size());
        for (qsizetype i = 0; i < stored.size(); ++i) {
            m_windowOf.insert(stored[i].id, captures[captures.size() - 1 - i].window);
            m_monitorOf.insert(stored[i].id, captures[captures.size() - 1 - i].monitor);
        }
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

    void appAndDaysNarrowTheSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("app");
        QTest::addColumn<int>("dayBounds"); // 1: from the second day, 2: up to the first, 3: both on the first
        for (const char *text : {"", "cafe", "x", "me", "absent", "\\"}) {
            for (const char *app : {"firefox", "FIREFOX", "navigator", "gnome-terminal", "absent-app", ""}) {
                for (int bounds : {0, 1, 2, 3}) {
                    if (!*app && bounds == 0)
                        continue; // the plain search, tested above
                    QTest::addRow("[%s] app=%s days=%d", text, app, bounds)
                        << QString::fromUtf8(text) << QString::fromUtf8(app) << bounds;
                }
            }
        }
    }
    void appAndDaysNarrowTheSearch()
    {
        QFETCH(QString, text);
        QFETCH(QString, app);
        QFETCH(int, dayBounds);
        const QDate firstDay = QDateTime::fromSecsSinceEpoch(m_reference.newestFirst().last().second).date();
        SearchQuery query(text);
        query.app = app;
        if (dayBounds == 1)
            query.firstDay = firstDay.addDays(1);
        if (dayBounds == 2 || dayBounds == 3)
            query.lastDay = firstDay;
        if (dayBounds == 3)
            query.firstDay = firstDay;
        checkNarrowedSearch(query);
    }

    void monitorNarrowsTheSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("app");
        QTest::addColumn<int>("monitor");
        for (const char *text : {"", "cafe", "x", "absent"}) {
            for (const char *app : {"", "firefox"}) {
                for (int monitor : {1, 2, 3, 4}) // 4: a monitor the record lacks
                    QTest::addRow("[%s] app=%s monitor=%d", text, app, monitor)
                        << QString::fromUtf8(text) << QString::fromUtf8(app) << monitor;
            }
        }
    }
    void monitorNarrowsTheSearch()
    {
        QFETCH(QString, text);
        QFETCH(QString, app);
        QFETCH(int, monitor);
        SearchQuery query(text);
        query.app = app;
        query.monitor = monitor;
        checkNarrowedSearch(query);
    }

    void rowsCarryTheirMonitor()
    {
        const auto rows = m_db->slicesPage({}, std::nullopt, 1000).value();
        for (const SliceRow &row : rows) {
            QCOMPARE(row.monitor, m_monitorOf.value(row.id));
            QCOMPARE(m_db->slice(row.id).value()->monitor, row.monitor);
        }
        QCOMPARE(m_db->monitorNumbers().value(), QList<int>({1, 2, 3}));
    }

private:
    void checkNarrowedSearch(const SearchQuery &query)
    {
        const QList<qint64> expected = expectedIds(query);

        QCOMPARE(ids(m_db->slicesPage(query, std::nullopt, 1000).value()), expected);
        QList<SliceRow> paged;
        std::optional<SliceKey> after;
        for (;;) {
            const auto page = m_db->slicesPage(query, after, 7).value();
            paged += page;
            if (page.size() < 7)
                break;
            after = page.last().key();
        }
        QCOMPARE(ids(paged), expected);

        // The gallery counts the same captures per day.
        QHash<QDate, int> expectedDays;
        for (const qint64 id : expected)
            ++expectedDays[QDateTime::fromSecsSinceEpoch(captureids::secondOfId(id)).date()];
        const auto days = m_db->daysPage(query, std::nullopt, 100).value();
        QCOMPARE(days.size(), expectedDays.size());
        for (const DayRow &day : days)
            QCOMPARE(day.count, expectedDays.value(day.day));

        // The viewer's steps: the next match in time after the oldest capture.
        const StoredCapture &oldest = m_reference.newestFirst().last();
        const auto next = m_db->nextInTime(query, SliceKey {oldest.second, oldest.id}).value();
        QList<qint64> later = expected;
        later.removeAll(oldest.id);
        QCOMPARE(next ? next->id : 0, later.isEmpty() ? 0 : later.last());
    }

private slots:
    void rowsCarryTheirWindow()
    {
        const auto rows = m_db->slicesPage({}, std::nullopt, 1000).value();
        QCOMPARE(rows.size(), m_windowOf.size());
        for (const SliceRow &row : rows)
            QCOMPARE(row.window, m_windowOf.value(row.id));
        QCOMPARE(m_db->appNames().value(), QStringList({"firefox", "Gnome-terminal"}));
        QVERIFY(m_db->knowsApp(QStringLiteral("NAVIGATOR")).value());
        QVERIFY(!m_db->knowsApp(QStringLiteral("Mozilla Firefox")).value());
    }

    void typedTextReadsItsFilters_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("app");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("plain, untrimmed") << "  two  spaces "
                                          << "  two  spaces "
                                          << ""
                                          << ""
                                          << "";
        QTest::newRow("app first") << "app:firefox invoice"
                                   << "invoice"
                                   << "firefox"
                                   << ""
                                   << "";
        QTest::newRow("app last") << "invoice  app:firefox"
                                  << "invoice"
                                  << "firefox"
                                  << ""
                                  << "";
        QTest::newRow("app between") << "big app:Code  file"
                                     << "big file"
                                     << "Code"
                                     << ""
                                     << "";
        QTest::newRow("app alone") << "app:firefox"
                                   << ""
                                   << "firefox"
                                   << ""
                                   << "";
        QTest::newRow("any case of the word") << "APP:firefox x"
                                              << "x"
                                              << "firefox"
                                              << ""
                                              << "";
        QTest::newRow("quoted name") << "app:\"Google Chrome\" tab"
                                     << "tab"
                                     << "Google Chrome"
                                     << ""
                                     << "";
        QTest::newRow("last app counts") << "app:a app:b"
                                         << ""
                                         << "b"
                                         << ""
                                         << "";
        QTest::newRow("empty app is text") << "app: x"
                                           << "app: x"
                                           << ""
                                           << ""
                                           << "";
        QTest::newRow("empty quotes are text") << "app:"
                                                  ""
                                               << "app:"
                                                  ""
                                               << ""
                                               << ""
                                               << "";
        QTest::newRow("inside a word") << "myapp:x"
                                       << "myapp:x"
                                       << ""
                                       << ""
                                       << "";
        QTest::newRow("syntax stays in the name") << "app:a'\";--%_* q"
                                                  << "q"
                                                  << "a'\";--%_*"
                                                  << ""
                                                  << "";
        QTest::newRow("days") << "from:2025-01-02 to:2025-01-31 report"
                              << "report"
                              << ""
                              << "2025-01-02"
                              << "2025-01-31";
        QTest::newRow("no date is text") << "from:yesterday to:2025-02-30"
                                         << "from:yesterday to:2025-02-30"
                                         << ""
                                         << ""
                                         << "";
        QTest::newRow("everything") << "to:2025-03-01 app:term ls -l from:2025-02-01"
                                    << "ls -l"
                                    << "term"
                                    << "2025-02-01"
                                    << "2025-03-01";
    }

    void typedTextReadsTheMonitor_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("monitor");
        QTest::newRow("monitor") << "monitor:2 invoice"
                                 << "invoice" << 2;
        QTest::newRow("any case") << "x MONITOR:12"
                                  << "x" << 12;
        QTest::newRow("no number is text") << "monitor:left"
                                           << "monitor:left" << 0;
        QTest::newRow("zero is text") << "monitor:0"
                                      << "monitor:0" << 0;
        QTest::newRow("sign is text") << "monitor:+2"
                                      << "monitor:+2" << 0;
        QTest::newRow("alone is text") << "monitor:"
                                       << "monitor:" << 0;
    }
    void typedTextReadsTheMonitor()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(int, monitor);
        const SearchQuery query = SearchQuery::fromTypedText(typed);
        QCOMPARE(query.text, text);
        QCOMPARE(query.monitor, monitor);
    }
    void typedTextReadsItsFilters()
    {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, app);
        QFETCH(QString, from);
        QFETCH(QString, to);
        const SearchQuery query = SearchQuery::fromTypedText(typed);
        QCOMPARE(query.text, text);
        QCOMPARE(query.app, app);
        QCOMPARE(query.firstDay ? query.firstDay->toString(Qt::ISODate) : QString(), from);
        QCOMPARE(query.lastDay ? query.lastDay->toString(Qt::ISODate) : QString(), to);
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
