#include "store/Database.h"

#include "store/CaptureIds.h"
#include "store/ShortGramIndex.h"
#include "store/StoreSchema.h"
#include "store/TextFolding.h"
#include "store/StoreUpkeep.h"

#include <cstring>

namespace glintmere {

namespace {

// Long enough to ride out another process's short write, short enough that a save
// never holds the window up noticeably.
constexpr int busyTimeoutMs = 250;
// Log size (pages) from which the upkeep thread is asked to run.
constexpr int upkeepAfterWalPages = 256;

Expected<std::unique_ptr<Database>> openFailure(sqlite3 *db, int rc)
{
    return Expected<std::unique_ptr<Database>>::failure(sqliteErrorText(db, rc));
}

// contains_folded(text, part): whether `part` occurs in `text`, both folded UTF-8. A
// byte search is a code point search on UTF-8, and memmem() runs several times
// faster than SQLite's instr() over the long joined lines of a capture, which short
// search texts check row by row.
void containsFolded(sqlite3_context *context, int, sqlite3_value **args)
{
    const auto *text = sqlite3_value_text(args[0]);
    const int textBytes = sqlite3_value_bytes(args[0]);
    const auto *part = sqlite3_value_text(args[1]);
    const int partBytes = sqlite3_value_bytes(args[1]);
    if (!text || !part) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_int(context, partBytes == 0 || ::memmem(text, size_t(textBytes), part, size_t(partBytes)) != nullptr);
}

} // namespace

Database::Database(SqliteConnection db, QString path)
    : m_db(std::move(db))
    , m_path(std::move(path))
{
}

Database::~Database()
{
    // Statements go before the connection; the upkeep connection closes with it.
    m_statements.clear();
    sqlite3_wal_hook(m_db.get(), nullptr, nullptr);
    m_upkeep.reset();
}

Expected<std::unique_ptr<Database>> Database::open(const QString &path)
{
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    SqliteConnection db(raw);
    if (rc != SQLITE_OK)
        return openFailure(db.get(), rc);
    sqlite3_extended_result_codes(db.get(), 1);
    sqlite3_busy_timeout(db.get(), busyTimeoutMs);

    // Read before anything is written, so that a file we refuse stays as it was.
    const auto found = inspectStoreSchema(db.get());
    if (!found)
        return Expected<std::unique_ptr<Database>>::failure(found.error());
    rc = sqlite3_exec(db.get(), "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return openFailure(db.get(), rc);
    {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db.get(), "PRAGMA journal_mode", -1, &statement, nullptr);
        SqliteStatement mode(statement);
        rc = sqlite3_step(mode.get());
        const QByteArray journal = rc == SQLITE_ROW ? QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(mode.get(), 0))) : QByteArray();
        if (journal != "wal") {
            return Expected<std::unique_ptr<Database>>::failure(
                QStringLiteral("The store cannot use a write-ahead log (journal mode %1)").arg(QString::fromUtf8(journal)));
        }
    }
    // NORMAL is durable against a killed process in WAL mode; only a power cut may lose
    // the last commits, and it never corrupts the store.
    rc = sqlite3_exec(db.get(),
                      "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0;",
                      nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return openFailure(db.get(), rc);
    rc = sqlite3_create_function_v2(db.get(), "contains_folded", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                    nullptr, &containsFolded, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return openFailure(db.get(), rc);
    const auto schema = prepareStoreSchema(db.get());
    if (!schema)
        return Expected<std::unique_ptr<Database>>::failure(schema.error());

    std::unique_ptr<Database> database(new Database(std::move(db), path));
    database->m_upkeep = std::make_unique<StoreUpkeep>(path);
    sqlite3_wal_hook(database->m_db.get(), &Database::onWalCommit, database.get());
    return database;
}

int Database::onWalCommit(void *self, sqlite3 *, const char *, int walPages)
{
    if (walPages >= upkeepAfterWalPages)
        static_cast<Database *>(self)->m_upkeep->request();
    return SQLITE_OK;
}

void Database::waitForUpkeep()
{
    m_upkeep->request();
    m_upkeep->drain();
}

SqliteQuery Database::query(const char *sql) const
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        sqlite3_stmt *raw = nullptr;
        const int rc = sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (rc != SQLITE_OK)
            return SqliteQuery(m_db.get(), nullptr, sqliteErrorText(m_db.get(), rc));
        found = m_statements.emplace(sql, SqliteStatement(raw)).first;
    }
    return SqliteQuery(m_db.get(), found->second.get());
}

bool Database::isStorableSecond(qint64 second)
{
    return second > -captureids::secondLimit && second < captureids::secondLimit;
}

Expected<WriteOutcome> Database::writeCaptures(const QList<CaptureRecord> &captures)
{
    WriteOutcome outcome;
    if (captures.isEmpty())
        return outcome;

    int rc = sqlite3_exec(m_db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return Expected<WriteOutcome>::failure(sqliteErrorText(m_db.get(), rc));

    QHash<qint64, QSet<quint64>> newGrams;
    QString error;
    for (const CaptureRecord &capture : captures) {
        bool refused = false;
        QString refusal;
        const auto row = writeCapture(capture, newGrams, refused, refusal);
        if (refused) {
            outcome.rows << std::nullopt;
            outcome.refusals << refusal;
            continue;
        }
        if (!row) {
            error = row.error();
            break;
        }
        outcome.rows << row.value();
    }
    if (error.isEmpty()) {
        rc = sqlite3_exec(m_db.get(), "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            error = sqliteErrorText(m_db.get(), rc);
    }
    if (!error.isEmpty()) {
        if (!sqlite3_get_autocommit(m_db.get()))
            sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        return Expected<WriteOutcome>::failure(error);
    }
    // Only grams of a committed transaction are known to be in the store.
    m_knownGrams.unite(newGrams.value(m_gramBlock));
    return outcome;
}

Expected<SliceRow> Database::writeCapture(const CaptureRecord &capture, QHash<qint64, QSet<quint64>> &newGrams, bool &refused, QString &refusal)
{
    using namespace captureids;
    const auto failed = [](const SqliteQuery &q) { return Expected<SliceRow>::failure(q.error()); };

    if (!isStorableSecond(capture.second)) {
        refused = true;
        refusal = QStringLiteral("capture time %1 s is outside the range the store holds").arg(capture.second);
        return Expected<SliceRow>::failure(refusal);
    }
    const qint64 firstId = firstIdOfSecond(capture.second);
    qint64 id = firstId;
    {
        auto last = query("SELECT max(id) FROM slice WHERE id >= ?1 AND id < ?2");
        last.bind(1, firstId).bind(2, firstId + capturesPerSecond);
        if (!last.next())
            return failed(last);
        if (!last.isNull(0))
            id = last.int64(0) + 1;
    }
    if (id >= firstId + capturesPerSecond) {
        refused = true;
        refusal = QStringLiteral("more than %1 captures stamped with the same second").arg(capturesPerSecond);
        return Expected<SliceRow>::failure(refusal);
    }

    auto slice = query("INSERT INTO slice (id, timestamp) VALUES (?1, ?2)");
    if (!slice.bind(1, id).bind(2, capture.second).run())
        return failed(slice);
    const QString uri = capture.url.toString(QUrl::FullyEncoded);
    auto screenshot = query("INSERT INTO screenshot (slice_id, uri) VALUES (?1, ?2)");
    if (!screenshot.bind(1, id).bind(2, uri).run())
        return failed(screenshot);

    if (!capture.tags.isEmpty()) {
        const qint64 block = blockOfSecond(capture.second);
        if (block != m_gramBlock) {
            m_gramBlock = block;
            m_knownGrams.clear();
        }
        QSet<quint64> grams;
        QString joined;
        for (qsizetype ordinal = 0; ordinal < capture.tags.size(); ++ordinal) {
            auto tag = query("INSERT INTO tag (slice_id, ordinal, text) VALUES (?1, ?2, ?3)");
            if (!tag.bind(1, id).bind(2, ordinal).bind(3, capture.tags[ordinal]).run())
                return failed(tag);
            const QString folded = foldText(capture.tags[ordinal]);
            if (ordinal > 0)
                joined += QChar(foldedLineSeparator);
            joined += folded;
            ShortGramIndex::collectGrams(folded, grams);
        }
        const QByteArray joinedUtf8 = joined.toUtf8();
        auto text = query("INSERT INTO slice_text (slice_id, folded) VALUES (?1, ?2)");
        if (!text.bind(1, id).bindUtf8(2, joinedUtf8).run())
            return failed(text);
        auto indexed = query("INSERT INTO slice_text_index (rowid, folded) VALUES (?1, ?2)");
        if (!indexed.bind(1, id).bindUtf8(2, joinedUtf8).run())
            return failed(indexed);
        QSet<quint64> &newInBlock = newGrams[block];
        const ShortGramIndex shortGrams(*this);
        for (const quint64 gram : std::as_const(grams)) {
            if (m_knownGrams.contains(gram) || newInBlock.contains(gram))
                continue;
            if (auto error = shortGrams.record(block, gram))
                return Expected<SliceRow>::failure(*error);
            newInBlock.insert(gram);
        }
    }
    return SliceRow{id, capture.second, capture.url};
}

Expected<std::optional<SliceRow>> Database::sliceRow(qint64 id) const
{
    using Result = Expected<std::optional<SliceRow>>;
    auto row = query("SELECT s.timestamp, sc.uri FROM slice s LEFT JOIN screenshot sc ON sc.slice_id = s.id WHERE s.id = ?1");
    row.bind(1, id);
    if (!row.next())
        return row.ok() ? Result(std::nullopt) : Result::failure(row.error());
    return Result(SliceRow{id, row.int64(0), row.isNull(1) ? QUrl() : QUrl(row.text(1), QUrl::StrictMode)});
}

Expected<QList<SlicePtr>> Database::slicesInSeconds(qint64 firstSecond, qint64 lastSecond) const
{
    using namespace captureids;
    QList<SlicePtr> slices;
    if (lastSecond < firstSecond)
        return slices;
    firstSecond = qBound(-secondLimit, firstSecond, secondLimit);
    lastSecond = qBound(-secondLimit, lastSecond, secondLimit);
    const qint64 lowId = firstIdOfSecond(firstSecond);
    const qint64 highId = firstIdOfSecond(lastSecond + 1);

    auto rows = query("SELECT s.id, s.timestamp, sc.uri FROM slice s LEFT JOIN screenshot sc ON sc.slice_id = s.id "
                      "WHERE s.id >= ?1 AND s.id < ?2 ORDER BY s.id");
    rows.bind(1, lowId).bind(2, highId);
    QHash<qint64, SlicePtr> byId;
    while (rows.next()) {
        auto slice = Slice::create();
        slice->objectId = rows.int64(0);
        slice->timestamp = QDateTime::fromSecsSinceEpoch(rows.int64(1), Qt::UTC);
        slice->setEmptyTags();
        if (!rows.isNull(2)) {
            auto screenshot = std::make_shared<Screenshot>();
            screenshot->uri = QUrl(rows.text(2), QUrl::StrictMode);
            slice->setScreenshot(std::move(screenshot));
        }
        byId.insert(slice->objectId, slice);
        slices << slice;
    }
    if (!rows.ok())
        return Expected<QList<SlicePtr>>::failure(rows.error());

    auto tags = query("SELECT slice_id, text FROM tag WHERE slice_id >= ?1 AND slice_id < ?2 ORDER BY slice_id, ordinal");
    tags.bind(1, lowId).bind(2, highId);
    while (tags.next()) {
        const SlicePtr owner = byId.value(tags.int64(0));
        if (!owner)
            continue;
        auto tag = std::make_shared<Tag>();
        tag->text = tags.text(1);
        owner->addTag(std::move(tag));
    }
    if (!tags.ok())
        return Expected<QList<SlicePtr>>::failure(tags.error());
    return slices;
}

Expected<QStringList> Database::tagTexts(qint64 sliceId) const
{
    QStringList texts;
    auto tags = query("SELECT text FROM tag WHERE slice_id = ?1 ORDER BY ordinal");
    tags.bind(1, sliceId);
    while (tags.next())
        texts << tags.text(0);
    if (!tags.ok())
        return Expected<QStringList>::failure(tags.error());
    return texts;
}

} // namespace glintmere
