// A capture's lines are kept as runs of consecutive captures holding one line at one
// place. What a run can get wrong: a capture between its ends that does not hold the
// line (a deletion inside it, a capture saved into it later), an end left at a capture
// that is gone, a line kept after its last capture went.
#include "StoreFixture.h"
#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/TextFolding.h"

#include <QRandomGenerator>
#include <QtTest>

#include <map>

using namespace glintmere;

namespace {

QString singleText(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *raw = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    SqliteStatement statement(raw);
    return sqlite3_step(statement.get()) == SQLITE_ROW
        ? QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(statement.get(), 0)))
        : QString();
}

// What the store must hold: each capture's lines, by id.
class Model
{
public:
    std::map<qint64, QList<TagLine>> captures;

    QList<qint64> matching(const QString &text) const
    {
        const QString folded = foldText(text);
        QList<qint64> ids;
        for (auto it = captures.crbegin(); it != captures.crend(); ++it) {
            for (const TagLine &line : it->second) {
                if (foldText(line.text).contains(folded)) {
                    ids << it->first;
                    break;
                }
            }
        }
        return ids;
    }
};

QList<qint64> idsOf(const QList<SliceRow> &rows)
{
    QList<qint64> ids;
    for (const SliceRow &row : rows)
        ids << row.id;
    return ids;
}

// Every search walked in pages of `pageSize`, against the model; the first difference.
QString searchDiffers(const Database &db, const Model &model, const QStringList &texts, int pageSize)
{
    for (const QString &text : texts) {
        QList<qint64> found;
        std::optional<SliceKey> after;
        for (;;) {
            const auto page = db.slicesPage(SearchQuery(text), after, pageSize);
            if (!page)
                return page.error();
            found << idsOf(page.value());
            if (page->size() < pageSize)
                break;
            after = page->last().key();
        }
        if (found != model.matching(text))
            return QStringLiteral("search \"%1\" found %2 captures, %3 expected")
                .arg(text)
                .arg(found.size())
                .arg(model.matching(text).size());
        qint64 counted = 0;
        for (const DayRow &day : db.daysPage(SearchQuery(text), std::nullopt, 1000).value())
            counted += day.count;
        if (counted != model.matching(text).size())
            return QStringLiteral("days of \"%1\" count %2").arg(text).arg(counted);
    }
    return {};
}

QString storeDiffers(const Database &db, const Model &model)
{
    for (const auto &[id, lines] : model.captures) {
        const auto stored = db.tagLines(id);
        if (!stored)
            return stored.error();
        if (stored.value() != lines)
            return QStringLiteral("capture %1 reads %2 lines, %3 expected")
                .arg(id)
                .arg(stored->size())
                .arg(lines.size());
        if (db.lineCount(id).value() != lines.size())
            return QStringLiteral("capture %1 counts %2 lines").arg(id).arg(db.lineCount(id).value());
    }
    sqlite3 *handle = db.nativeHandle();
    for (const char *broken : {
             "SELECT count(*) FROM line_run WHERE first_id NOT IN (SELECT id FROM slice) "
             "OR last_id NOT IN (SELECT id FROM slice) OR first_id > last_id",
             "SELECT count(*) FROM line WHERE id NOT IN (SELECT line_id FROM line_run)",
         }) {
        if (singleText(handle, broken) != QLatin1String("0"))
            return QString::fromUtf8(broken) + QStringLiteral(" is not 0");
    }
    return {};
}

} // namespace

class TestLineRuns : public QObject
{
    Q_OBJECT

    static constexpr qint64 start = 1780304400; // 2026-06-01 09:00:00 UTC

private slots:
    // The cases a run makes possible, one after the other on one store.
    void runsFollowSavesAndDeletions()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        Model model;
        const auto save = [&](qint64 second, const QStringList &texts, const QList<QRect> &boxes = {}, int place = 0) {
            CaptureRecord record = StoreFixture::capture(second, texts, place);
            record.boxes = boxes;
            const auto written = db->writeCaptures({record});
            QVERIFY2(written, qPrintable(written.error()));
            QVERIFY(written->rows.value(0));
            QList<TagLine> lines;
            for (qsizetype i = 0; i < texts.size(); ++i)
                lines << TagLine {texts[i], boxes.isEmpty() ? std::nullopt : std::optional<QRect>(boxes[i])};
            model.captures[written->rows.value(0)->id] = lines;
        };
        const QRect top(10, 10, 300, 20);
        const QRect below(10, 40, 300, 20);
        // One line held by ten captures, a second one at two places in the same captures.
        for (int i = 0; i < 10; ++i)
            save(start + 5 * i, {"Quarterly report", "ok", "ok"}, {top, below, QRect(10, 70, 300, 20)});
        QCOMPARE(singleText(db->nativeHandle(), "SELECT count(*) FROM line_run"), QStringLiteral("3"));
        const QStringList texts {"quarterly", "ok", "o", "REPORT", "absent", "Tuesday"};
        QCOMPARE(storeDiffers(*db, model), QString());
        QCOMPARE(searchDiffers(*db, model, texts, 3), QString());

        // A deletion in the middle of the runs, then a capture saved into the gap
        // (a late save of an earlier second): it holds none of their lines.
        QVERIFY(db->removeCapturesInSeconds(start + 20, start + 25));
        for (qint64 second : {start + 20, start + 25})
            model.captures.erase(captureids::firstIdOfSecond(second));
        save(start + 22, {"Tuesday"});
        QCOMPARE(storeDiffers(*db, model), QString());
        QCOMPARE(searchDiffers(*db, model, texts, 4), QString());

        // A capture saved between two stored ones of a run, in its second's next place.
        save(start + 30, {"Quarterly report"}, {QRect(0, 0, 5, 5)}, 1);
        QCOMPARE(storeDiffers(*db, model), QString());

        // Retention takes the start of the runs; a capture's lines are replaced.
        QVERIFY(db->removeCapturesInSeconds(start, start + 5));
        for (qint64 second : {start, start + 5})
            model.captures.erase(captureids::firstIdOfSecond(second));
        const qint64 replaced = captureids::firstIdOfSecond(start + 40);
        QVERIFY(db->writeRecognizedLines(replaced, {{"Wednesday", QRect()}}).value());
        model.captures[replaced] = {TagLine {"Wednesday", std::nullopt}};
        QCOMPARE(storeDiffers(*db, model), QString());
        QCOMPARE(searchDiffers(*db, model, texts + QStringList {"wednes", "we"}, 2), QString());

        // A line whose last capture goes leaves the store, and its index with it.
        QVERIFY(db->removeCapturesInSeconds(start + 22, start + 22));
        model.captures.erase(captureids::firstIdOfSecond(start + 22));
        QCOMPARE(
            singleText(db->nativeHandle(), "SELECT count(*) FROM line WHERE text = 'Tuesday'"), QStringLiteral("0"));
        QCOMPARE(singleText(db->nativeHandle(), "SELECT count(*) FROM line_index WHERE line_index MATCH 'tue'"),
            QStringLiteral("0"));
        QCOMPARE(storeDiffers(*db, model), QString());
        QCOMPARE(searchDiffers(*db, model, texts, 5), QString());
    }

    // A line put above or between others leaves their runs going, and each capture
    // reads its lines in the order they were saved.
    void linesPutInBetweenKeepTheRunsAround()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        const QList<QStringList> screens {{"a", "b", "c"}, {"a", "x", "b", "c"}, {"y", "a", "x", "z", "b", "c"},
            {"y", "a", "x", "z", "w", "b", "c"}, {"c", "b", "a"}};
        for (qsizetype i = 0; i < screens.size(); ++i) {
            QList<QRect> boxes;
            for (const QString &text : screens[i])
                boxes << QRect(0, 20 * (text[0].unicode() - 'a'), 100, 18);
            CaptureRecord record = StoreFixture::capture(start + 5 * i, screens[i]);
            record.boxes = boxes;
            QVERIFY(db->writeCaptures({record}));
        }
        for (qsizetype i = 0; i < screens.size(); ++i)
            QCOMPARE(db->tagTexts(captureids::firstIdOfSecond(start + 5 * i)).value(), screens[i]);
        // a, b, c go on through the first four (seven runs); the reversed screen keeps one.
        QCOMPARE(singleText(db->nativeHandle(), "SELECT count(*) FROM line_run"), QStringLiteral("9"));
    }

    // Lines that stay, change and come back over several blocks of 1024 s, random
    // deletions between: every capture reads its own lines, searches page across run
    // and block ends, and a reopened store goes on from where it was.
    void replayedLinesMatchTheirCaptures()
    {
        StoreFixture fixture;
        auto db = fixture.open();
        Model model;
        QRandomGenerator random(31);
        QStringList pool;
        for (int i = 0; i < 12; ++i)
            pool << QStringLiteral("Line %1 of the screen%2").arg(i).arg(i % 3 ? "" : " é");
        QStringList screen = pool.mid(0, 6);
        for (int i = 0; i < 900; ++i) {
            if (random.bounded(5) == 0)
                screen[random.bounded(int(screen.size()))] = pool[random.bounded(int(pool.size()))];
            if (random.bounded(40) == 0)
                screen.append(pool[random.bounded(int(pool.size()))]);
            if (screen.size() > 8)
                screen.removeFirst();
            const qint64 second = start + 5 * i;
            QList<QRect> boxes;
            for (qsizetype line = 0; line < screen.size(); ++line)
                boxes << QRect(0, int(20 * line), 200, 18);
            const auto written = db->writeCaptures({[&] {
                CaptureRecord record = StoreFixture::capture(second, screen);
                record.boxes = boxes;
                return record;
            }()});
            QVERIFY(written);
            QList<TagLine> lines;
            for (qsizetype line = 0; line < screen.size(); ++line)
                lines << TagLine {screen[line], boxes[line]};
            model.captures[written->rows.value(0)->id] = lines;
            if (i == 450) {
                db.reset();
                db = fixture.open();
            }
            if (i % 150 == 149) {
                const qint64 from = start + 5 * random.bounded(i);
                const qint64 to = from + 5 * random.bounded(30);
                QVERIFY(db->removeCapturesInSeconds(from, to));
                for (auto it = model.captures.begin(); it != model.captures.end();) {
                    const qint64 s = captureids::secondOfId(it->first);
                    it = s >= from && s <= to ? model.captures.erase(it) : std::next(it);
                }
            }
        }
        QCOMPARE(storeDiffers(*db, model), QString());
        QCOMPARE(searchDiffers(*db, model, {"line 1", "screen é", "Line 11 of", "1", "e", "absent"}, 37), QString());
    }
};

QTEST_GUILESS_MAIN(TestLineRuns)
#include "tst_lineruns.moc"
