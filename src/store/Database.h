#pragma once

#include "core/Expected.h"
#include "store/MediaTime.h"
#include "store/Slice.h"
#include "store/SqliteQuery.h"
#include "store/StoreRows.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <unordered_map>
#include <optional>

namespace glintmere {

class StoreUpkeep;

// One capture as the store writes it: its second is already whole.
struct CaptureRecord
{
    QUrl url;
    qint64 second = 0; // seconds since 1970-01-01 00:00:00 UTC
    QStringList tags;
};

// What one write transaction did, one entry per capture in order: the stored row, or
// none for a capture it had to refuse (one that can never be stored must not block
// the rest); `refusals` says why, in the same order.
struct WriteOutcome
{
    QList<std::optional<SliceRow>> rows;
    QStringList refusals;
};

// The SQLite store of captures. Not thread-safe: the application uses it from the
// main thread only (benchmarks and tools may own one on another thread).
class Database
{
public:
    // Opens (creating if needed) the store at `path`: WAL journal, foreign keys on,
    // schema created or migrated. Fails for a file that is not a database, is
    // corrupt, holds another program's tables, or was written by a newer version.
    static Expected<std::unique_ptr<Database>> open(const QString &path);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Writes every capture in one transaction, in order: all of them or, on an error,
    // none. A capture whose second the store cannot hold is refused, not an error.
    Expected<WriteOutcome> writeCaptures(const QList<CaptureRecord> &captures);
    // Whether a capture second can be stored at all.
    static bool isStorableSecond(qint64 second);

    // Captures stamped from `firstSecond` to `lastSecond`, both included, oldest
    // first, each with its screenshot and its tags (inverses set).
    Expected<QList<SlicePtr>> slicesInSeconds(qint64 firstSecond, qint64 lastSecond) const;

    // Searches below treat `searchText` as data: any tag containing it, ignoring case
    // and diacritics; an empty text matches every capture. A read that fails is an
    // error, never an empty (or shortened) page.

    // Newest-first page of captures after `after` (from the newest when absent).
    Expected<QList<SliceRow>> slicesPage(const QString &searchText, std::optional<SliceKey> after, int limit) const;

    // Newest-first page of local calendar days that have matching captures, starting
    // with the day before `before` (from the newest day when absent).
    Expected<QList<DayRow>> daysPage(const QString &searchText, std::optional<QDate> before, int limit) const;

    // The recognised lines of one capture, in the order they were saved.
    Expected<QStringList> tagTexts(qint64 sliceId) const;

    const QString &path() const { return m_path; }
    // Has the upkeep thread catch up with everything written so far, and waits for it
    // (tests and tools).
    void waitForUpkeep();
    // The raw connection, for tests and tools that need SQLite directly.
    sqlite3 *nativeHandle() const { return m_db.get(); }

private:
    friend class SliceMatcher;
    friend class ShortGramIndex;

    Database(SqliteConnection db, QString path);
    // A use of the statement `sql`, compiled once and kept for the connection's life.
    SqliteQuery query(const char *sql) const;
    // The row of capture `id`; none when there is no such capture.
    Expected<std::optional<SliceRow>> sliceRow(qint64 id) const;
    Expected<SliceRow> writeCapture(const CaptureRecord &capture, QHash<qint64, QSet<quint64>> &newGrams, bool &refused, QString &refusal);
    static int onWalCommit(void *self, sqlite3 *, const char *, int walPages);

    SqliteConnection m_db;
    QString m_path;
    mutable std::unordered_map<const char *, SqliteStatement> m_statements;
    // The 1- and 2-character grams already recorded for the block being written,
    // so that a save inserts only the new ones.
    qint64 m_gramBlock = 0;
    QSet<quint64> m_knownGrams;
    std::unique_ptr<StoreUpkeep> m_upkeep;
};

} // namespace glintmere
