// Searches whose text is in tens of thousands of lines over many blocks of seconds, with
// and without an app or a monitor, held against a plain reading of what was stored:
// the ways a search takes once its lines are too many to read one by one.
#include "StoreFixture.h"

#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/TextFolding.h"

#include <QTest>

using namespace glintmere;

namespace {

constexpr int blocks = 80;
constexpr int capturesPerBlock = 5;

struct Written
{
    qint64 id = 0;
    QString app;
    int monitor = 1;
    QStringList folded;
};

} // namespace

class TestSearchScale : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    std::unique_ptr<Database> m_db;
    QList<Written> m_newestFirst;
    QDate m_day;

    QList<qint64> expectedIds(const SearchQuery &query) const
    {
        const QString text = foldText(query.text);
        QList<qint64> ids;
        for (const Written &capture : m_newestFirst) {
            if ((!query.app.isEmpty() && capture.app != query.app)
                || (query.monitor != 0 && capture.monitor != query.monitor))
                continue;
            if (std::any_of(capture.folded.cbegin(), capture.folded.cend(),
                    [&](const QString &line) { return line.contains(text); }))
                ids << capture.id;
        }
        return ids;
    }

private slots:
    void initTestCase()
    {
        m_db = m_fixture.open();
        QVERIFY(m_db);
        // A day of editor blocks and browser blocks (more blocks than a walk visits before
        // it reads all the runs of the lines it looks for, twice). Each browser capture
        // holds 170 new lines with "needle" (45,000 in all: more than the index is asked
        // for at once); one line in 15 also holds "spindle" (8,600 with the editor's:
        // enough that their runs are read together); "bobbin" is in one line of each
        // capture and 2,100 of one; "thimble" is in three lines. A toolbar line runs
        // through each block, and the last capture of each block is of the second monitor.
        const qint64 start = (StoreFixture::localSecond(2026, 3, 2, 0, 0, 0) / 1024 + 1) * 1024;
        m_day = QDateTime::fromSecsSinceEpoch(start).date();
        QList<CaptureRecord> records;
        QList<Written> written;
        for (int block = 0; block < blocks; ++block) {
            const bool editor = block % 3 == 0;
            for (int k = 0; k < capturesPerBlock; ++k) {
                const qint64 second = start + qint64(block) * 1024 + k * 200;
                QStringList lines {editor ? QStringLiteral("Editor toolbar") : QStringLiteral("Browser toolbar")};
                if (editor) {
                    for (int j = 0; j < 40; ++j)
                        lines << QStringLiteral("Spindle e%1-%2-%3").arg(block).arg(k).arg(j);
                    if (block == 3 && k == 2)
                        lines << QStringLiteral("one NEEDLE in the editor");
                } else {
                    for (int j = 0; j < 170; ++j) {
                        lines << QStringLiteral("needle %1-%2-%3%4")
                                     .arg(block)
                                     .arg(k)
                                     .arg(j)
                                     .arg(j % 15 == 0 ? QStringLiteral(" spindle") : QString());
                    }
                }
                lines << QStringLiteral("bobbin %1-%2").arg(block).arg(k);
                for (int j = 0; block == 1 && k == 0 && j < 2100; ++j)
                    lines << QStringLiteral("bobbin bulk %1").arg(j);
                if ((block == 7 || block == 20) && k == 4)
                    lines << QStringLiteral("Thimble %1").arg(block);
                if (block == 28 && k == 1)
                    lines << QStringLiteral("thimble late");
                CaptureRecord record = StoreFixture::capture(second, lines);
                record.window = editor ? CaptureWindow {QStringLiteral("mousepad"), QStringLiteral("Mousepad"), {}}
                                       : CaptureWindow {QStringLiteral("Navigator"), QStringLiteral("firefox"), {}};
                record.monitor = k == capturesPerBlock - 1 ? 2 : 1;
                records << record;
                Written capture {
                    0, editor ? QStringLiteral("mousepad") : QStringLiteral("firefox"), record.monitor, {}};
                for (const QString &line : std::as_const(lines))
                    capture.folded << foldText(line);
                written << capture;
            }
        }
        const auto outcome = m_db->writeCaptures(records);
        QVERIFY2(outcome, qPrintable(outcome.error()));
        for (qsizetype i = 0; i < written.size(); ++i) {
            QVERIFY(outcome->rows[i]);
            written[i].id = outcome->rows[i]->id;
        }
        m_newestFirst = QList<Written>(written.crbegin(), written.crend());
    }

    void pagesAndCountsMatchWhatIsStored_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("app");
        QTest::addColumn<int>("monitor");
        for (const char *text : {"needle", "spindle", "bobbin", "thimble", "needle 4-1-44", "ne", "absent words"})
            for (const char *app : {"", "mousepad", "firefox"})
                for (const int monitor : {0, 1, 2})
                    QTest::addRow("[%s] app=%s monitor=%d", text, app, monitor)
                        << QString::fromUtf8(text) << QString::fromUtf8(app) << monitor;
    }

    void pagesAndCountsMatchWhatIsStored()
    {
        QFETCH(QString, text);
        QFETCH(QString, app);
        QFETCH(int, monitor);
        SearchQuery query(text);
        query.app = app;
        query.monitor = monitor;
        const QList<qint64> expected = expectedIds(query);

        QList<qint64> paged;
        std::optional<SliceKey> after;
        for (;;) {
            const auto page = m_db->slicesPage(query, after, 7);
            QVERIFY2(page, qPrintable(page.error()));
            for (const SliceRow &row : page.value())
                paged << row.id;
            if (page->size() < 7)
                break;
            after = page->last().key();
        }
        QCOMPARE(paged, expected);

        const auto days = m_db->daysPage(query, std::nullopt, 3);
        QVERIFY2(days, qPrintable(days.error()));
        QCOMPARE(days->size(), expected.isEmpty() ? 0 : 1);
        if (!expected.isEmpty()) {
            QCOMPARE(days->first().day, m_day);
            QCOMPARE(days->first().count, expected.size());
        }
    }
};

QTEST_GUILESS_MAIN(TestSearchScale)
#include "tst_searchscale.moc"
