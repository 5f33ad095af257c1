#include "OldLayoutStore.h"

#include "store/CaptureIds.h"
#include "store/ShortGramIndex.h"
#include "store/SqliteQuery.h"
#include "store/TextFolding.h"

#include <QSet>

#include <limits>
#include <map>

using namespace glintmere;

namespace {

const char oldLayout[] = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE slice (id INTEGER PRIMARY KEY, timestamp INTEGER NOT NULL);
CREATE TABLE screenshot (slice_id INTEGER PRIMARY KEY REFERENCES slice(id), uri TEXT);
CREATE TABLE tag (
    slice_id INTEGER NOT NULL REFERENCES slice(id), ordinal INTEGER NOT NULL, text TEXT NOT NULL,
    x INTEGER, y INTEGER, width INTEGER, height INTEGER,
    PRIMARY KEY (slice_id, ordinal)) WITHOUT ROWID;
CREATE TABLE slice_text (slice_id INTEGER PRIMARY KEY REFERENCES slice(id), folded TEXT NOT NULL);
CREATE VIRTUAL TABLE slice_text_index USING fts5(
    folded, content='slice_text', content_rowid='slice_id', tokenize='trigram case_sensitive 1');
INSERT INTO slice_text_index (slice_text_index, rank) VALUES ('automerge', 0);
CREATE TABLE short_gram (gram TEXT NOT NULL, block INTEGER NOT NULL, PRIMARY KEY (gram, block)) WITHOUT ROWID;
CREATE TABLE removed_file (path TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE INDEX short_gram_by_block ON short_gram (block);
CREATE TABLE waiting_capture (slice_id INTEGER PRIMARY KEY REFERENCES slice(id) ON DELETE CASCADE);
CREATE INDEX screenshot_archived ON screenshot (uri) WHERE uri LIKE 'archive/%';
CREATE TABLE segment_rewrite (name TEXT PRIMARY KEY) WITHOUT ROWID;
CREATE TABLE app (id INTEGER PRIMARY KEY, instance TEXT NOT NULL, class TEXT NOT NULL, UNIQUE (instance, class));
CREATE TABLE capture_window (
    slice_id INTEGER PRIMARY KEY REFERENCES slice(id) ON DELETE CASCADE,
    app_id INTEGER NOT NULL REFERENCES app(id), title TEXT NOT NULL);
CREATE INDEX capture_window_by_app ON capture_window (app_id, slice_id);
PRAGMA user_version = 5;
)sql";

class Statements
{
public:
    explicit Statements(sqlite3 *db)
        : m_db(db)
    {
    }
    SqliteQuery operator()(const char *sql)
    {
        auto found = m_kept.find(sql);
        if (found == m_kept.end()) {
            sqlite3_stmt *raw = nullptr;
            if (sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr) != SQLITE_OK)
                return SqliteQuery(m_db, nullptr, sqliteErrorText(m_db, SQLITE_ERROR));
            found = m_kept.emplace(sql, SqliteStatement(raw)).first;
        }
        return SqliteQuery(m_db, found->second.get());
    }

private:
    sqlite3 *m_db;
    std::map<const char *, SqliteStatement> m_kept;
};

} // namespace

QString OldLayoutStore::write(const QString &path, const QList<Capture> &captures)
{
    sqlite3 *raw = nullptr;
    sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteConnection db(raw);
    if (sqlite3_exec(db.get(), oldLayout, nullptr, nullptr, nullptr) != SQLITE_OK
        || sqlite3_exec(db.get(), "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqliteErrorText(db.get(), SQLITE_ERROR);
    QString error;
    {
        Statements sql(db.get());
        QSet<QString> grams;
        qint64 lastSecond = std::numeric_limits<qint64>::min();
        int place = 0;
        for (const Capture &capture : captures) {
            place = capture.second == lastSecond ? place + 1 : 0;
            lastSecond = capture.second;
            const qint64 id = captureids::firstIdOfSecond(capture.second) + place;
            const qint64 block = captureids::blockOfSecond(capture.second);
            sql("INSERT INTO slice (id, timestamp) VALUES (?1, ?2)").bind(1, id).bind(2, capture.second).run();
            sql("INSERT INTO screenshot (slice_id, uri) VALUES (?1, ?2)")
                .bind(1, id)
                .bind(2, QStringLiteral("%1_%2.jpg").arg(capture.second).arg(place + 1))
                .run();
            if (capture.lines.isEmpty())
                continue;
            QString joined;
            QSet<quint64> captureGrams;
            for (qsizetype ordinal = 0; ordinal < capture.lines.size(); ++ordinal) {
                const TextLine &line = capture.lines[ordinal];
                auto tag = sql("INSERT INTO tag (slice_id, ordinal, text, x, y, width, height) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
                tag.bind(1, id).bind(2, ordinal).bind(3, line.text);
                if (!line.box.isEmpty())
                    tag.bind(4, line.box.x())
                        .bind(5, line.box.y())
                        .bind(6, line.box.width())
                        .bind(7, line.box.height());
                tag.run();
                const QString folded = foldText(line.text);
                if (ordinal > 0)
                    joined += QChar(foldedLineSeparator);
                joined += folded;
                collectShortGrams(folded, captureGrams);
            }
            sql("INSERT INTO slice_text (slice_id, folded) VALUES (?1, ?2)").bind(1, id).bind(2, joined).run();
            auto indexed = sql("INSERT INTO slice_text_index (rowid, folded) VALUES (?1, ?2)");
            if (!indexed.bind(1, id).bind(2, joined).run()) {
                error = indexed.error();
                break;
            }
            for (const quint64 gram : std::as_const(captureGrams)) {
                const QString key = gramText(gram) + QLatin1Char('@') + QString::number(block);
                if (grams.contains(key))
                    continue;
                grams.insert(key);
                sql("INSERT OR IGNORE INTO short_gram (gram, block) VALUES (?1, ?2)")
                    .bind(1, gramText(gram))
                    .bind(2, block)
                    .run();
            }
        }
    }
    if (error.isEmpty() && sqlite3_exec(db.get(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        error = sqliteErrorText(db.get(), SQLITE_ERROR);
    return error;
}
