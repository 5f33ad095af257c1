#include "store/CaptureRemoval.h"

#include "store/CaptureIds.h"
#include "store/CaptureLocations.h"
#include "store/LineRuns.h"
#include "store/ShortGramIndex.h"
#include "store/SqliteQuery.h"
#include "store/StoreLog.h"
#include "store/TextFolding.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace glintmere {

namespace {

// Statements of one deletion: compiled for it and finalized with it.
class Statements
{
public:
    explicit Statements(sqlite3 *db)
        : m_db(db)
    {
    }

    SqliteQuery operator()(const char *sql)
    {
        sqlite3_stmt *raw = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, sql, -1, &raw, nullptr);
        if (rc != SQLITE_OK)
            return SqliteQuery(m_db, nullptr, sqliteErrorText(m_db, rc));
        m_kept.emplace_back(raw);
        return SqliteQuery(m_db, raw);
    }

private:
    sqlite3 *m_db;
    std::vector<SqliteStatement> m_kept;
};

// Whether any capture's location names a frame of segment `name`. The terms match the
// partial index of archived locations, which answers it.
Expected<bool> segmentStillNamed(Statements &sql, const QString &name)
{
    auto named = sql("SELECT 1 FROM screenshot WHERE uri LIKE 'archive/%' AND uri >= ?1 AND uri < ?2 LIMIT 1");
    named.bind(1, CaptureLocations::framesLow(name)).bind(2, CaptureLocations::framesHigh(name));
    const bool found = named.next();
    if (!named.ok())
        return Expected<bool>::failure(named.error());
    return found;
}

} // namespace

Expected<bool> segmentStillNamed(sqlite3 *db, const QString &name)
{
    Statements sql(db);
    return segmentStillNamed(sql, name);
}

namespace {

// Whether a capture of `second` is still stored.
Expected<bool> secondStillHeld(Statements &sql, qint64 second)
{
    using namespace captureids;
    auto held = sql("SELECT 1 FROM slice WHERE id >= ?1 AND id < ?2 LIMIT 1");
    held.bind(1, firstIdOfSecond(second)).bind(2, firstIdOfSecond(second + 1));
    const bool found = held.next();
    if (!held.ok())
        return Expected<bool>::failure(held.error());
    return found;
}

// The frames of deleted captures are unreachable once their rows are gone. A segment
// no capture names any more goes as a file does; one still named by others is listed
// to be encoded again without the deleted frames, so that their pixels leave the disk.
QString releaseSegmentFrames(
    Statements &sql, const CaptureLocations &locations, const QSet<QString> &segments, RemovedCaptures &removed)
{
    for (const QString &name : segments) {
        const auto named = segmentStillNamed(sql, name);
        if (!named)
            return named.error();
        if (named.value()) {
            auto rewrite = sql("INSERT OR IGNORE INTO segment_rewrite (name) VALUES (?1)");
            if (!rewrite.bind(1, name).run())
                return rewrite.error();
            continue;
        }
        auto forget = sql("DELETE FROM segment_rewrite WHERE name = ?1");
        if (!forget.bind(1, name).run())
            return forget.error();
        const QString file = locations.archiveDirectory() + QLatin1Char('/') + name;
        auto list = sql("INSERT OR IGNORE INTO removed_file (path) VALUES (?1)");
        if (!list.bind(1, file).run())
            return list.error();
        removed.files << file;
    }
    return {};
}

QString deleteRows(sqlite3 *db, Statements &sql, const CaptureLocations &locations, qint64 lowId, qint64 highId,
    qint64 limit, bool measureFiles, RemovedCaptures &removed)
{
    using namespace captureids;
    QHash<qint64, QString> fileOfId;
    QSet<QString> segments;
    {
        auto rows = sql("SELECT s.id, sc.uri FROM slice s LEFT JOIN screenshot sc ON sc.slice_id = s.id "
                        "WHERE s.id >= ?1 AND s.id <= ?2 ORDER BY s.id LIMIT ?3");
        rows.bind(1, lowId).bind(2, highId).bind(3, limit);
        while (rows.next()) {
            removed.ids << rows.int64(0);
            if (rows.isNull(1))
                continue;
            const QString stored = rows.text(1);
            if (const auto segment = CaptureLocations::segmentNameOf(stored))
                segments.insert(*segment);
            else
                fileOfId.insert(rows.int64(0), locations.resolvedFile(stored));
        }
        if (!rows.ok())
            return rows.error();
    }
    if (removed.ids.isEmpty())
        return {};
    // Every id between the first and the last found goes: the range is whole.
    const qint64 first = removed.ids.first();
    const qint64 last = removed.ids.last();

    // Apps whose last capture goes are forgotten with it.
    QList<qint64> apps;
    {
        auto used = sql("SELECT DISTINCT app_id FROM capture_window WHERE slice_id >= ?1 AND slice_id <= ?2");
        used.bind(1, first).bind(2, last);
        while (used.next())
            apps << used.int64(0);
        if (!used.ok())
            return used.error();
    }

    // The runs are cut while the captures around the range can still be told from
    // those in it.
    if (const QString error = cutLineRuns([&sql](const char *text) { return sql(text); }, first, last);
        !error.isEmpty())
        return error;
    const char *const deletions[] = {
        "DELETE FROM screenshot WHERE slice_id >= ?1 AND slice_id <= ?2",
        "DELETE FROM capture_window WHERE slice_id >= ?1 AND slice_id <= ?2",
        "DELETE FROM slice WHERE id >= ?1 AND id <= ?2",
    };
    for (const char *statement : deletions) {
        auto deletion = sql(statement);
        if (!deletion.bind(1, first).bind(2, last).run())
            return deletion.error();
    }
    for (const qint64 app : std::as_const(apps)) {
        auto forget
            = sql("DELETE FROM app WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM capture_window WHERE app_id = ?1)");
        if (!forget.bind(1, app).run())
            return forget.error();
    }

    // Blocks inside the range hold nothing any more; the two at its ends are rebuilt
    // from what they still hold.
    const qint64 firstBlock = blockOfId(first);
    const qint64 lastBlock = blockOfId(last);
    if (const QString error = dropShortGramBlocks(sql, firstBlock, lastBlock); !error.isEmpty())
        return error;
    for (const qint64 block : {firstBlock, lastBlock}) {
        if (const QString error = rewriteShortGramBlock(sql, block); !error.isEmpty())
            return error;
        if (firstBlock == lastBlock)
            break;
    }

    // Captures of one second share a file name: a file of a boundary second that a
    // capture outside the range still names stays.
    QSet<QString> kept;
    for (const qint64 second : {secondOfId(first), secondOfId(last)}) {
        const auto held = secondStillHeld(sql, second);
        if (!held)
            return held.error();
        if (!held.value())
            continue;
        for (auto it = fileOfId.cbegin(); it != fileOfId.cend(); ++it) {
            if (secondOfId(it.key()) == second)
                kept.insert(it.value());
        }
    }
    QSet<QString> listed;
    for (const qint64 id : std::as_const(removed.ids)) {
        const QString file = fileOfId.value(id);
        if (file.isEmpty() || kept.contains(file) || listed.contains(file))
            continue;
        listed.insert(file);
        auto list = sql("INSERT OR IGNORE INTO removed_file (path) VALUES (?1)");
        if (!list.bind(1, file).run())
            return list.error();
        removed.files << file;
        if (measureFiles) {
            // A file shared by hard links frees its space with its last name only.
            struct stat info
            {
            };
            if (::stat(QFile::encodeName(file).constData(), &info) == 0 && info.st_nlink <= 1)
                removed.bytes += qint64(info.st_blocks) * 512;
        }
    }
    Q_UNUSED(db);
    return releaseSegmentFrames(sql, locations, segments, removed);
}

// Syncs the connection's write-ahead log, and with it every transaction committed to it.
// A log restarted since holds nothing older that is not already synced: a checkpoint
// syncs the store file before the log may start again.
QString syncLog(sqlite3 *db)
{
    sqlite3_file *log = nullptr;
    int rc = sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log);
    if (rc != SQLITE_OK)
        return sqliteErrorText(db, rc);
    if (!log || !log->pMethods)
        return QStringLiteral("the store has no write-ahead log open");
    rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    return rc == SQLITE_OK ? QString() : QStringLiteral("syncing the write-ahead log failed (SQLite error %1)").arg(rc);
}

} // namespace

Expected<RemovedCaptures> removeCaptureRows(
    sqlite3 *db, const CaptureLocations &locations, qint64 lowId, qint64 highId, qint64 limit, bool measureFiles)
{
    using Result = Expected<RemovedCaptures>;
    RemovedCaptures removed;
    if (highId < lowId || limit == 0)
        return removed;
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return Result::failure(sqliteErrorText(db, rc));
    QString error;
    {
        Statements sql(db);
        error = deleteRows(db, sql, locations, lowId, highId, limit < 0 ? -1 : limit, measureFiles, removed);
    }
    if (error.isEmpty()) {
        rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK)
            error = sqliteErrorText(db, rc);
    }
    if (!error.isEmpty()) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Result::failure(error);
    }
    return removed;
}

Expected<int> removeListedFiles(sqlite3 *db, const QStringList &files)
{
    if (files.isEmpty())
        return 0;
    // Commits that do not wait for the disk (synchronous = NORMAL) survive a killed
    // process but not a power cut: the deletion's log is synced before its files go,
    // or a power cut could bring back rows whose files are gone.
    if (const QString error = syncLog(db); !error.isEmpty())
        return Expected<int>::failure(
            QStringLiteral("the deletion could not be made durable, its files stay listed: ") + error);
    QStringList gone;
    for (const QString &file : files) {
        if (::unlink(QFile::encodeName(file).constData()) == 0 || errno == ENOENT)
            gone << file;
        else
            qCWarning(lcStore) << "cannot remove" << file << ":" << qt_error_string(errno);
    }
    if (gone.isEmpty())
        return 0;
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return Expected<int>::failure(sqliteErrorText(db, rc));
    QString error;
    {
        Statements sql(db);
        for (const QString &file : std::as_const(gone)) {
            auto forget = sql("DELETE FROM removed_file WHERE path = ?1");
            if (!forget.bind(1, file).run()) {
                error = forget.error();
                break;
            }
        }
    }
    rc = error.isEmpty() ? sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) : SQLITE_OK;
    if (rc != SQLITE_OK)
        error = sqliteErrorText(db, rc);
    if (!error.isEmpty()) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return Expected<int>::failure(error); // the files are gone; listed, they are only tried again
    }
    return int(gone.size());
}

Expected<int> finishRemovals(sqlite3 *db, const QString &skipUnder)
{
    QStringList files;
    {
        Statements sql(db);
        auto listed = sql("SELECT path FROM removed_file");
        while (listed.next()) {
            const QString path = listed.text(0);
            if (skipUnder.isEmpty() || !path.startsWith(skipUnder + QLatin1Char('/')))
                files << path;
        }
        if (!listed.ok())
            return Expected<int>::failure(listed.error());
    }
    return removeListedFiles(db, files);
}

} // namespace glintmere
