// Thousands of hostile search texts through the paged searches the window uses, each
// compared with a plain substring search over folded text. Any store warning (an
// SQL or FTS error swallowed by the search) fails the test too.
//
// GLINTMERE_FUZZ_TEXTS sets how many texts (default 10000), GLINTMERE_FUZZ_START the
// randomStart (default fixed, so a failure repeats; the randomStart is printed).
#include "SearchReference.h"
#include "StoreFixture.h"

#include "store/Database.h"
#include "store/TextFolding.h"

#include <QRegularExpression>
#include <QTest>

using namespace glintmere;

namespace {

int fromEnvironment(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

} // namespace

class TestSearchFuzz : public QObject
{
    Q_OBJECT

    StoreFixture m_fixture;
    std::unique_ptr<Database> m_db;
    SearchReference m_reference;
    quint32 m_randomStart = 0;

private slots:
    void initTestCase()
    {
        m_randomStart = quint32(fromEnvironment("GLINTMERE_FUZZ_START", 20261215));
        qInfo("search fuzz randomStart %u (set GLINTMERE_FUZZ_START to repeat another run)", m_randomStart);
        TextSource source(m_randomStart);
        m_db = m_fixture.open();
        QVERIFY(m_db);

        const QString error = m_reference.fill(*m_db, source, 600);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    void everyTextFindsWhatASubstringSearchFinds()
    {
        // A swallowed SQL or FTS error shows up only as a store warning.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        const int textCount = fromEnvironment("GLINTMERE_FUZZ_TEXTS", 10000);
        TextSource source(m_randomStart + 1);
        int matched = 0;
        int longMatched = 0; // longer than the index's phrase: matched by the whole-text check
        for (int i = 0; i < textCount; ++i) {
            const QString text = source.searchText(m_reference.storedLines());
            const QList<qint64> expected = m_reference.ids(text);
            matched += expected.isEmpty() ? 0 : 1;
            longMatched += !expected.isEmpty() && codePointCount(foldText(text)) > 64 ? 1 : 0;

            QString differs = m_reference.firstPageDiffers(*m_db, text);
            // Every tenth text pages on from a random capture in small pages.
            const QList<StoredCapture> &captures = m_reference.newestFirst();
            if (differs.isEmpty() && i % 10 == 0 && !captures.isEmpty())
                differs = m_reference.pagingDiffers(*m_db, text, captures[source.below(captures.size())]);
            // And steps through time from one, as the viewer does.
            if (differs.isEmpty() && i % 10 == 5 && !captures.isEmpty())
                differs = m_reference.timeStepsDiffer(*m_db, text, captures[source.below(captures.size())]);
            // Every fiftieth text also through the gallery's days.
            if (differs.isEmpty() && i % 50 == 0)
                differs = m_reference.daysDiffer(*m_db, text);
            if (!differs.isEmpty())
                QFAIL(qPrintable(QStringLiteral("text #%1 [%2]: %3").arg(i).arg(printable(text), differs)));
        }
        qInfo("%d search texts tried, %d of them with matches, %d of those long", textCount, matched, longMatched);
        // The texts must reach the stored lines, not only miss them.
        QVERIFY(matched > textCount / 10);
        QVERIFY(longMatched > 0 || textCount < 1000);
    }
};

QTEST_GUILESS_MAIN(TestSearchFuzz)
#include "tst_searchfuzz.moc"
