#include "store/Database.h"

#include "core/PrivateFiles.h"
#include "store/CaptureArchive.h"
#include "store/CaptureIds.h"
#include "store/ShortGramIndex.h"
#include "store/StoreLog.h"
#include "store/StoreSchema.h"
#include "store/StoreUpkeep.h"
#include "store/TextFolding.h"

#include <QFileInfo>

#include <algorithm>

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

// SQLite creates a store with the umask's rights (0644 as a rule) and gives its log and
// shared-memory files the store's own: a new store is made 0600 before SQLite opens it,
// and an older install's files are made private when it is opened.
void keepStorePrivate(const QString &path, StoreAccess access)
{
    QStringList problems;
    problems << (access == StoreAccess::ReadWrite ? createPrivate(path) : keepPrivate(path));
    for (const char *suffix : {"-wal", "-shm"})
        problems << keepPrivate(path + QLatin1String(suffix));
    problems.removeAll(QString());
    for (const QString &problem : std::as_const(problems))
        qCWarning(lcStore) << "store files:" << problem;
}

} // namespace

Database::Database(SqliteConnection db, QString path)
    : m_db(std::move(db))
    , m_path(std::move(path))
    , m_locations(m_path)
{
}

Database::~Database()
{
    // Statements go before the connection; the upkeep connection closes with it.
    m_statements.clear();
    sqlite3_wal_hook(m_db.get(), nullptr, nullptr);
    m_upkeep.reset();
}

Expected<std::unique_ptr<Database>> Database::open(
    const QString &path, StoreAccess access, const MigrationProgress &progress)
{
    keepStorePrivate(path, access);
    if (access == StoreAccess::ReadOnly)
        return openReadOnly(path);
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
        const QByteArray journal = rc == SQLITE_ROW
            ? QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(mode.get(), 0)))
            : QByteArray();
        if (journal != "wal") {
            return Expected<std::unique_ptr<Database>>::failure(
                QStringLiteral("The store cannot use a write-ahead log (journal mode %1)")
                    .arg(QString::fromUtf8(journal)));
        }
    }
    // NORMAL is durable against a killed process in WAL mode; only a power cut may lose
    // the last commits, and it never corrupts the store.
    rc = sqlite3_exec(db.get(),
        "PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA wal_autocheckpoint = 0; "
        // Deleted text is overwritten where that costs no extra writes.
        "PRAGMA secure_delete = FAST;",
        nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return openFailure(db.get(), rc);
    const auto schema = prepareStoreSchema(db.get(), progress);
    if (!schema)
        return Expected<std::unique_ptr<Database>>::failure(schema.error());

    std::unique_ptr<Database> database(new Database(std::move(db), path));
    // In place of the busy timeout, with the same limit.
    database->m_writeHandoff.install(database->m_db.get(), std::chrono::milliseconds(busyTimeoutMs));
    database->m_upkeep = std::make_unique<StoreUpkeep>(path, database->m_writeHandoff, database->m_damage);
    sqlite3_wal_hook(database->m_db.get(), &Database::onWalCommit, database.get());
    return database;
}

Expected<std::unique_ptr<Database>> Database::openReadOnly(const QString &path)
{
    sqlite3 *raw = nullptr;
    int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    SqliteConnection db(raw);
    if (rc == SQLITE_OK) {
        sqlite3_extended_result_codes(db.get(), 1);
        sqlite3_busy_timeout(db.get(), busyTimeoutMs);
        // A store in WAL mode needs its shared-memory index beside it, which a read-only
        // folder without one cannot give: the first read says so.
        rc = sqlite3_exec(db.get(), "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr);
    }
    const bool logLeft = QFileInfo(path + QStringLiteral("-wal")).size() > 0;
    if (rc != SQLITE_OK && !logLeft) {
        // A store closed cleanly has no log: its file is all of it, and nobody can change
        // it here, so it may be read as an immutable file.
        db.reset();
        const QByteArray uri = QUrl::fromLocalFile(path).toEncoded() + "?immutable=1";
        rc = sqlite3_open_v2(uri.constData(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        db.reset(raw);
    }
    if (rc != SQLITE_OK)
        return openFailure(db.get(), rc);
    sqlite3_extended_result_codes(db.get(), 1);
    const auto version = inspectStoreSchema(db.get());
    if (!version)
        return Expected<std::unique_ptr<Database>>::failure(version.error());
    if (version.value() != currentSchemaVersion) {
        return Expected<std::unique_ptr<Database>>::failure(QStringLiteral(
            "The store is read-only and needs schema version %1 (it has %2), which only a writable store can take")
                                                                .arg(currentSchemaVersion)
                                                                .arg(version.value()));
    }
    std::unique_ptr<Database> database(new Database(std::move(db), path));
    database->m_readOnly = true;
    return database;
}

int Database::onWalCommit(void *self, sqlite3 *, const char *, int walPages)
{
    if (walPages >= upkeepAfterWalPages && static_cast<Database *>(self)->m_upkeep)
        static_cast<Database *>(self)->m_upkeep->request();
    return SQLITE_OK;
}

void Database::waitForUpkeep()
{
    if (!m_upkeep)
        return;
    m_upkeep->request();
    m_upkeep->drain();
}

StatementSource Database::statements() const
{
    return [this](const char *sql) { return query(sql); };
}

SqliteQuery Database::query(const char *sql) const
{
    auto found = m_statements.find(sql);
    if (found == m_statements.end()) {
        sqlite3_stmt *raw = nullptr;
        const int rc = sqlite3_prepare_v3(m_db.get(), sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
        if (rc != SQLITE_OK) {
            const QString error = sqliteErrorText(m_db.get(), rc);
            m_damage.note(rc, error);
            return SqliteQuery(m_db.get(), nullptr, error);
        }
        found = m_statements.emplace(sql, SqliteStatement(raw)).first;
    }
    return SqliteQuery(m_db.get(), found->second.get(), QString(), &m_damage);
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
    if (m_readOnly) {
        m_lastWriteFailure = SQLITE_READONLY;
        return Expected<WriteOutcome>::failure(QStringLiteral("the store %1 is opened read-only").arg(m_path));
    }

    int rc = sqlite3_exec(m_db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        m_lastWriteFailure = rc;
        return Expected<WriteOutcome>::failure(sqliteErrorText(m_db.get(), rc));
    }

    // Under the write lock, so no deletion on the upkeep's connection is half seen.
    if (const quint64 removals = m_upkeep->removals(); removals != m_removalsSeen) {
        m_removalsSeen = removals;
        m_knownGrams.clear();
        m_lineWriter.forget();
    }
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
        m_lastWriteFailure = sqlite3_extended_errcode(m_db.get());
        if (!sqlite3_get_autocommit(m_db.get()))
            sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
        m_lineWriter.forget();
        return Expected<WriteOutcome>::failure(error);
    }
    // Only grams of a committed transaction are known to be in the store.
    m_knownGrams.unite(newGrams.value(m_gramBlock));
    return outcome;
}

Expected<SliceRow> Database::writeCapture(
    const CaptureRecord &capture, QHash<qint64, QSet<quint64>> &newGrams, bool &refused, QString &refusal)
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
    const QString uri = m_locations.stored(capture.url);
    // A capture file is named by its second, so a second row for one file (the same
    // picture claimed twice) can only be among the rows of that second.
    if (id != firstId && !capture.url.isEmpty()) {
        auto taken = query("SELECT 1 FROM screenshot WHERE slice_id >= ?1 AND slice_id < ?2 AND uri = ?3");
        taken.bind(1, firstId).bind(2, id).bind(3, uri);
        if (taken.next()) {
            refused = true;
            refusal = QStringLiteral("%1 is already the image of another capture")
                          .arg(capture.url.toString(QUrl::PreferLocalFile));
            return Expected<SliceRow>::failure(refusal);
        }
        if (!taken.ok())
            return failed(taken);
    }

    auto slice = query("INSERT INTO slice (id, timestamp, monitor) VALUES (?1, ?2, ?3)");
    if (!slice.bind(1, id).bind(2, capture.second).bind(3, qint64(capture.monitor)).run())
        return failed(slice);
    auto screenshot = query("INSERT INTO screenshot (slice_id, uri) VALUES (?1, ?2)");
    if (!screenshot.bind(1, id).bind(2, uri).run())
        return failed(screenshot);

    if (const QString error = writeTags(id, capture.second, capture.tags, capture.boxes, newGrams); !error.isEmpty())
        return Expected<SliceRow>::failure(error);
    if (capture.waitingForText) {
        auto waiting = query("INSERT INTO waiting_capture (slice_id) VALUES (?1)");
        if (!waiting.bind(1, id).run())
            return failed(waiting);
    }
    const CaptureWindow window = storableWindow(capture.window);
    if (const QString error = writeWindow(id, window); !error.isEmpty())
        return Expected<SliceRow>::failure(error);
    return SliceRow {id, capture.second, capture.url, window, capture.monitor};
}

QString Database::writeWindow(qint64 id, const CaptureWindow &window)
{
    if (!window.isKnown())
        return {};
    // Not cached across saves: a deletion on the upkeep's connection may take an app
    // whose last capture it removed.
    qint64 appId = 0;
    auto known = query("SELECT id FROM app WHERE instance = ?1 AND class = ?2");
    known.bind(1, window.appInstance).bind(2, window.appClass);
    if (known.next()) {
        appId = known.int64(0);
    } else {
        if (!known.ok())
            return known.error();
        auto added = query("INSERT INTO app (instance, class) VALUES (?1, ?2)");
        if (!added.bind(1, window.appInstance).bind(2, window.appClass).run())
            return added.error();
        appId = sqlite3_last_insert_rowid(m_db.get());
    }
    auto stored = query("INSERT INTO capture_window (slice_id, app_id, title) VALUES (?1, ?2, ?3)");
    if (!stored.bind(1, id).bind(2, appId).bind(3, window.title).run())
        return stored.error();
    return {};
}

Expected<QList<qint64>> Database::appIdsNamed(const QString &name) const
{
    // The apps of a record are a few hundred at most: compared here, with Unicode case
    // folding, rather than by SQLite's ASCII-only NOCASE.
    QList<qint64> ids;
    auto apps = query("SELECT id, instance, class FROM app");
    while (apps.next()) {
        if (apps.text(1).compare(name, Qt::CaseInsensitive) == 0
            || apps.text(2).compare(name, Qt::CaseInsensitive) == 0)
            ids << apps.int64(0);
    }
    if (!apps.ok())
        return Expected<QList<qint64>>::failure(apps.error());
    return ids;
}

Expected<bool> Database::knowsApp(const QString &name) const
{
    const auto ids = appIdsNamed(name);
    if (!ids)
        return Expected<bool>::failure(ids.error());
    return !ids->isEmpty();
}

Expected<QList<int>> Database::monitorNumbers() const
{
    // The other monitors come from their partial index; the primary's captures are
    // nearly always there, and the first one found answers.
    QList<int> numbers;
    auto primary = query("SELECT EXISTS (SELECT 1 FROM slice WHERE monitor = 1)");
    if (!primary.next())
        return Expected<QList<int>>::failure(primary.error());
    if (primary.int64(0) != 0)
        numbers << 1;
    auto others = query("SELECT DISTINCT monitor FROM slice WHERE monitor <> 1 ORDER BY monitor");
    while (others.next())
        numbers << int(others.int64(0));
    if (!others.ok())
        return Expected<QList<int>>::failure(others.error());
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

Expected<QList<qint64>> Database::idsOfMonitor(const QList<qint64> &ids, int monitor) const
{
    QList<qint64> kept;
    if (ids.isEmpty())
        return kept;
    QByteArray json = "[";
    for (const qint64 id : ids)
        json += (json.size() > 1 ? "," : "") + QByteArray::number(id);
    json += ']';
    auto rows = query("SELECT id FROM slice WHERE id IN (SELECT value FROM json_each(?1)) AND monitor = ?2");
    rows.bindUtf8(1, json).bind(2, qint64(monitor));
    QSet<qint64> found;
    while (rows.next())
        found.insert(rows.int64(0));
    if (!rows.ok())
        return Expected<QList<qint64>>::failure(rows.error());
    kept.reserve(found.size());
    for (const qint64 id : ids) {
        if (found.contains(id))
            kept << id;
    }
    return kept;
}

Expected<QStringList> Database::appNames() const
{
    QStringList names;
    auto apps = query(
        "SELECT instance, class FROM app a WHERE EXISTS (SELECT 1 FROM capture_window w WHERE w.app_id = a.id)");
    QSet<QString> seen;
    while (apps.next()) {
        const QString name = CaptureWindow {apps.text(0), apps.text(1), {}}.appName();
        if (!name.isEmpty() && !seen.contains(name.toCaseFolded())) {
            seen.insert(name.toCaseFolded());
            names << name;
        }
    }
    if (!apps.ok())
        return Expected<QStringList>::failure(apps.error());
    std::sort(names.begin(), names.end(),
        [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    return names;
}

QString Database::writeTags(qint64 id, qint64 second, const QStringList &tags, const QList<QRect> &boxes,
    QHash<qint64, QSet<quint64>> &newGrams)
{
    if (tags.isEmpty())
        return {};
    // Boxes that do not pair with the lines are dropped rather than the lines.
    const bool withBoxes = boxes.size() == tags.size();
    if (!withBoxes && !boxes.isEmpty())
        qCWarning(lcStore) << "capture" << id << "came with" << boxes.size() << "line boxes for" << tags.size()
                           << "lines";
    const qint64 block = captureids::blockOfSecond(second);
    if (block != m_gramBlock) {
        m_gramBlock = block;
        m_knownGrams.clear();
    }
    QList<TextLine> lines;
    lines.reserve(tags.size());
    for (qsizetype ordinal = 0; ordinal < tags.size(); ++ordinal)
        lines << TextLine {tags[ordinal], withBoxes ? boxes[ordinal] : QRect()};
    QSet<quint64> grams;
    if (const QString error = m_lineWriter.write(statements(), id, lines, grams); !error.isEmpty())
        return error;
    QSet<quint64> &newInBlock = newGrams[block];
    for (const quint64 gram : std::as_const(grams)) {
        if (m_knownGrams.contains(gram) || newInBlock.contains(gram))
            continue;
        if (const QString error = recordShortGram([this](const char *sql) { return query(sql); }, gram, block);
            !error.isEmpty())
            return error;
        newInBlock.insert(gram);
    }
    return {};
}

Expected<QList<SliceRow>> Database::waitingCaptures(int limit) const
{
    QList<SliceRow> rows;
    auto waiting = query("SELECT s.id, s.timestamp, sc.uri FROM waiting_capture w JOIN slice s ON s.id = w.slice_id "
                         "LEFT JOIN screenshot sc ON sc.slice_id = s.id ORDER BY w.slice_id DESC LIMIT ?1");
    waiting.bind(1, limit);
    while (waiting.next())
        rows << SliceRow {
            waiting.int64(0), waiting.int64(1), waiting.isNull(2) ? QUrl() : m_locations.resolved(waiting.text(2))};
    if (!waiting.ok())
        return Expected<QList<SliceRow>>::failure(waiting.error());
    return rows;
}

Expected<bool> Database::markWaiting(qint64 sliceId)
{
    auto mark = query("INSERT OR IGNORE INTO waiting_capture (slice_id) SELECT id FROM slice WHERE id = ?1");
    if (!mark.bind(1, sliceId).run())
        return Expected<bool>::failure(mark.error());
    auto present = query("SELECT 1 FROM waiting_capture WHERE slice_id = ?1");
    present.bind(1, sliceId);
    const bool marked = present.next();
    if (!present.ok())
        return Expected<bool>::failure(present.error());
    return marked;
}

Expected<std::optional<SliceRow>> Database::writeRecognizedLines(qint64 sliceId, const QList<TextLine> &lines)
{
    using Result = Expected<std::optional<SliceRow>>;
    const auto found = sliceRow(sliceId);
    if (!found)
        return Result::failure(found.error());
    const std::optional<SliceRow> row = found.value();
    if (!row)
        return Result(std::nullopt);

    QHash<qint64, QSet<quint64>> newGrams;
    const QString error = inTransaction([&]() -> QString {
        // Whatever lines the capture had are replaced: it leaves their runs.
        m_lineWriter.forget();
        if (const QString cut = cutLineRuns(statements(), sliceId, sliceId); !cut.isEmpty())
            return cut;
        auto remove = query("DELETE FROM waiting_capture WHERE slice_id = ?1");
        if (!remove.bind(1, sliceId).run())
            return remove.error();
        QStringList texts;
        QList<QRect> boxes;
        for (const TextLine &line : lines) {
            texts << line.text;
            boxes << line.box;
        }
        return writeTags(sliceId, row->timestamp, texts, boxes, newGrams);
    });
    if (!error.isEmpty()) {
        // The caches may hold grams and runs of the rolled-back transaction.
        m_knownGrams.clear();
        m_lineWriter.forget();
        return Result::failure(error);
    }
    m_knownGrams.unite(newGrams.value(m_gramBlock));
    return Result(row);
}

Expected<std::optional<SliceRow>> Database::sliceRow(qint64 id) const
{
    using Result = Expected<std::optional<SliceRow>>;
    auto row = query("SELECT s.timestamp, sc.uri, a.instance, a.class, w.title, s.monitor FROM slice s "
                     "LEFT JOIN screenshot sc ON sc.slice_id = s.id LEFT JOIN capture_window w ON w.slice_id = s.id "
                     "LEFT JOIN app a ON a.id = w.app_id WHERE s.id = ?1");
    row.bind(1, id);
    if (!row.next())
        return row.ok() ? Result(std::nullopt) : Result::failure(row.error());
    return Result(SliceRow {id, row.int64(0), row.isNull(1) ? QUrl() : m_locations.resolved(row.text(1)),
        CaptureWindow {row.text(2), row.text(3), row.text(4)}, int(row.int64(5))});
}

Expected<std::optional<SliceRow>> Database::slice(qint64 id) const
{
    if (m_hidden.contains(id))
        return Expected<std::optional<SliceRow>>(std::nullopt);
    return sliceRow(id);
}

Expected<QList<QUrl>> Database::imageLocationsInSeconds(qint64 firstSecond, qint64 lastSecond, int monitor) const
{
    using namespace captureids;
    QList<QUrl> locations;
    if (lastSecond < firstSecond)
        return locations;
    firstSecond = qBound(-secondLimit, firstSecond, secondLimit);
    lastSecond = qBound(-secondLimit, lastSecond, secondLimit);
    auto rows = monitor == 0
        ? query("SELECT sc.slice_id, sc.uri FROM screenshot sc WHERE sc.slice_id >= ?1 AND sc.slice_id < ?2 "
                "AND sc.uri IS NOT NULL ORDER BY sc.slice_id")
        : query("SELECT sc.slice_id, sc.uri FROM screenshot sc JOIN slice s ON s.id = sc.slice_id "
                "WHERE sc.slice_id >= ?1 AND sc.slice_id < ?2 AND sc.uri IS NOT NULL AND s.monitor = ?3 "
                "ORDER BY sc.slice_id");
    rows.bind(1, firstIdOfSecond(firstSecond)).bind(2, firstIdOfSecond(lastSecond + 1));
    if (monitor != 0)
        rows.bind(3, qint64(monitor));
    while (rows.next()) {
        if (!m_hidden.contains(rows.int64(0)))
            locations << m_locations.resolved(rows.text(1));
    }
    if (!rows.ok())
        return Expected<QList<QUrl>>::failure(rows.error());
    return locations;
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
        if (m_hidden.contains(rows.int64(0)))
            continue;
        auto slice = Slice::create();
        slice->objectId = rows.int64(0);
        slice->timestamp = QDateTime::fromSecsSinceEpoch(rows.int64(1), Qt::UTC);
        slice->setEmptyTags();
        if (!rows.isNull(2)) {
            auto screenshot = std::make_shared<Screenshot>();
            screenshot->uri = m_locations.resolved(rows.text(2));
            slice->setScreenshot(std::move(screenshot));
        }
        byId.insert(slice->objectId, slice);
        slices << slice;
    }
    if (!rows.ok())
        return Expected<QList<SlicePtr>>::failure(rows.error());

    QList<qint64> ids;
    ids.reserve(slices.size());
    for (const SlicePtr &slice : std::as_const(slices))
        ids << slice->objectId;
    const auto lines = readStoredLines(statements(), lowId, highId, ids);
    if (!lines)
        return Expected<QList<SlicePtr>>::failure(lines.error());
    for (const StoredLine &line : lines.value()) {
        auto tag = std::make_shared<Tag>();
        tag->text = line.text;
        byId.value(line.capture)->addTag(std::move(tag));
    }
    return slices;
}

Expected<QStringList> Database::tagTexts(qint64 sliceId) const
{
    const auto lines = tagLines(sliceId);
    if (!lines)
        return Expected<QStringList>::failure(lines.error());
    QStringList texts;
    for (const TagLine &line : lines.value())
        texts << line.text;
    return texts;
}

Expected<qint64> Database::lineCount(qint64 sliceId) const
{
    return storedLineCount(statements(), sliceId);
}

Expected<RemovedCaptures> Database::removeCapturesInIds(qint64 lowId, qint64 highId)
{
    auto removed = removeCaptureRows(m_db.get(), m_locations, lowId, highId, -1);
    if (!removed)
        return removed;
    // Grams of the blocks it touched were rewritten, and runs cut.
    m_knownGrams.clear();
    m_lineWriter.forget();
    if (const auto files = removeListedFiles(m_db.get(), removed->files); !files)
        qCWarning(lcStore) << "forgetting removed files:" << files.error();
    return removed;
}

Expected<Database::RemovedBatch> Database::removeNewestCapturesInIds(qint64 lowId, qint64 highId, qint64 count)
{
    using Result = Expected<RemovedBatch>;
    // The batch reaches down to the newest `count`-th capture; with fewer left, to the
    // range's own end.
    qint64 batchLow = lowId;
    {
        auto nth = query("SELECT id FROM slice WHERE id >= ?1 AND id <= ?2 ORDER BY id DESC LIMIT 1 OFFSET ?3");
        nth.bind(1, lowId).bind(2, highId).bind(3, qMax<qint64>(0, count - 1));
        if (nth.next())
            batchLow = nth.int64(0);
        else if (!nth.ok())
            return Result::failure(nth.error());
    }
    auto removed = removeCapturesInIds(batchLow, highId);
    if (!removed)
        return Result::failure(removed.error());
    return RemovedBatch {std::move(removed.value()), batchLow == lowId};
}

Expected<RemovedCaptures> Database::removeCapturesInSeconds(qint64 firstSecond, qint64 lastSecond)
{
    using namespace captureids;
    if (lastSecond < firstSecond)
        return RemovedCaptures {};
    firstSecond = qBound(-secondLimit, firstSecond, secondLimit);
    lastSecond = qBound(-secondLimit, lastSecond, secondLimit);
    return removeCapturesInIds(firstIdOfSecond(firstSecond), firstIdOfSecond(lastSecond + 1) - 1);
}

Expected<RemovedCaptures> Database::removeCapture(qint64 sliceId)
{
    return removeCapturesInIds(sliceId, sliceId);
}

Expected<QList<qint64>> Database::captureIds(qint64 lowId, qint64 highId) const
{
    QList<qint64> ids;
    auto rows = query("SELECT id FROM slice WHERE id >= ?1 AND id <= ?2 ORDER BY id");
    rows.bind(1, lowId).bind(2, highId);
    while (rows.next())
        ids << rows.int64(0);
    if (!rows.ok())
        return Expected<QList<qint64>>::failure(rows.error());
    return ids;
}

Expected<std::optional<qint64>> Database::newestId(qint64 lowId, qint64 highId) const
{
    using Result = Expected<std::optional<qint64>>;
    auto newest = query("SELECT max(id) FROM slice WHERE id >= ?1 AND id <= ?2");
    newest.bind(1, lowId).bind(2, highId);
    if (!newest.next())
        return newest.ok() ? Result(std::nullopt) : Result::failure(newest.error());
    return newest.isNull(0) ? Result(std::nullopt) : Result(newest.int64(0));
}

Expected<int> Database::finishInterruptedRemovals()
{
    // A segment listed while another process archives may be on its way into use.
    ArchiveLock lock(m_locations);
    if (!lock.tryLock())
        return finishRemovals(m_db.get(), m_locations.archiveDirectory());
    removePartialSegments(m_locations);
    keepSegmentsPrivate(m_locations);
    return finishRemovals(m_db.get());
}

Expected<bool> Database::listUnfinishedDeletions(const QStringList &segmentsToRewrite, const QStringList &filesToRemove)
{
    if (segmentsToRewrite.isEmpty() && filesToRemove.isEmpty())
        return true;
    const QString error = inTransaction([&]() -> QString {
        for (const QString &name : segmentsToRewrite) {
            auto listed = query("INSERT OR IGNORE INTO segment_rewrite (name) VALUES (?1)");
            if (!listed.bind(1, name).run())
                return listed.error();
        }
        for (const QString &path : filesToRemove) {
            auto listed = query("INSERT OR IGNORE INTO removed_file (path) VALUES (?1)");
            if (!listed.bind(1, path).run())
                return listed.error();
        }
        return {};
    });
    if (!error.isEmpty())
        return Expected<bool>::failure(error);
    return true;
}

QString Database::inTransaction(const std::function<QString()> &work)
{
    int rc = sqlite3_exec(m_db.get(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return sqliteErrorText(m_db.get(), rc);
    QString error = work();
    if (error.isEmpty()) {
        rc = sqlite3_exec(m_db.get(), "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            error = sqliteErrorText(m_db.get(), rc);
    }
    if (!error.isEmpty() && !sqlite3_get_autocommit(m_db.get()))
        sqlite3_exec(m_db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    return error;
}

Expected<QList<TagLine>> Database::tagLines(qint64 sliceId) const
{
    const auto lines = readStoredLines(statements(), sliceId, sliceId + 1, {sliceId});
    if (!lines)
        return Expected<QList<TagLine>>::failure(lines.error());
    QList<TagLine> tagLines;
    for (const StoredLine &line : lines.value())
        tagLines << TagLine {line.text, line.box};
    return tagLines;
}

} // namespace glintmere
