#pragma once

#include "core/Expected.h"
#include "store/CaptureLocations.h"
#include "store/CaptureRemoval.h"
#include "store/HiddenCaptures.h"
#include "store/LineRuns.h"
#include "store/MediaTime.h"
#include "store/SearchQuery.h"
#include "store/Slice.h"
#include "store/SqliteQuery.h"
#include "store/StoreDamage.h"
#include "store/StoreRows.h"
#include "store/StoreSchema.h"
#include "store/TextLine.h"
#include "store/WriteLockHandoff.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>

namespace glintmere {

class StoreUpkeep;

// One capture as the store writes it: its second is already whole.
struct CaptureRecord
{
    QUrl url;
    qint64 second = 0; // seconds since 1970-01-01 00:00:00 UTC
    QStringList tags;
    // Where each tag lies on the image, in the order of `tags`; empty when the
    // lines' places are unknown.
    QList<QRect> boxes {};
    // Recognition has not run yet: the capture is marked waiting for it.
    bool waitingForText = false;
    // The window in front at the grab; none stored when unknown.
    CaptureWindow window {};
    // The monitor the picture shows, 1 the primary.
    int monitor = 1;
};

// What one write transaction did, one entry per capture in order: the stored row, or
// none for a capture it had to refuse (one that can never be stored must not block
// the rest); `refusals` says why, in the same order.
struct WriteOutcome
{
    QList<std::optional<SliceRow>> rows;
    QStringList refusals;
};

// How a store is opened. A read-only store is read as it is: nothing is created,
// migrated or checkpointed, and every write fails.
enum class StoreAccess { ReadWrite, ReadOnly };

// The SQLite store of captures. Not thread-safe: the application uses it from the
// main thread only (benchmarks and tools may own one on another thread).
class Database
{
public:
    // Opens (creating if needed) the store at `path`: WAL journal, foreign keys on,
    // schema created or migrated (in one transaction; `progress` hears how far a long
    // migration has come). Fails for a file that is not a database, is corrupt, holds
    // another program's tables, or was written by a newer version.
    static Expected<std::unique_ptr<Database>> open(
        const QString &path, StoreAccess access = StoreAccess::ReadWrite, const MigrationProgress &progress = {});
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    // Writes every capture in one transaction, in order: all of them or, on an error,
    // none. A capture whose second the store cannot hold, or whose image file is already
    // the image of another capture, is refused, not an error.
    Expected<WriteOutcome> writeCaptures(const QList<CaptureRecord> &captures);
    // SQLite's extended result code of the last failed writeCaptures().
    int lastWriteFailureCode() const { return m_lastWriteFailure; }
    bool isReadOnly() const { return m_readOnly; }
    // Whether a capture second can be stored at all.
    static bool isStorableSecond(qint64 second);

    // Captures stamped from `firstSecond` to `lastSecond`, both included, oldest
    // first, each with its screenshot and its tags (inverses set).
    Expected<QList<SlicePtr>> slicesInSeconds(qint64 firstSecond, qint64 lastSecond) const;
    // The image locations of the same captures, oldest first, and nothing else: a
    // day's text would cost hundreds of megabytes that the export never reads.
    // With a `monitor` (1 the primary), only that monitor's captures.
    Expected<QList<QUrl>> imageLocationsInSeconds(qint64 firstSecond, qint64 lastSecond, int monitor = 0) const;

    // Searches below select the captures `search` asks for (SearchQuery): its text is
    // data, found in any tag ignoring case and diacritics, and an empty text matches
    // every capture; an app that names no app in the record matches none. A read that
    // fails is an error, never an empty (or shortened) page.

    // Newest-first page of captures after `after` (from the newest when absent).
    Expected<QList<SliceRow>> slicesPage(const SearchQuery &search, std::optional<SliceKey> after, int limit) const;
    // Newest-first matching captures stamped from `firstSecond` to `lastSecond`, both
    // included, at most `limit`.
    Expected<QList<SliceRow>> slicesInSpan(
        const SearchQuery &search, qint64 firstSecond, qint64 lastSecond, int limit) const;

    // Newest-first page of local calendar days that have matching captures, starting
    // with the day before `before` (from the newest day when absent).
    Expected<QList<DayRow>> daysPage(const SearchQuery &search, std::optional<QDate> before, int limit) const;

    // The capture that pictures the captures in [lowId, highId) (a day in the gallery):
    // the middle one, in time, of the app most often in front there. The newest is
    // often the program's own window painted black, and an excluded window, this
    // program's included, has no app. None where no capture there has a known app,
    // or where the one chosen is hidden.
    Expected<std::optional<SliceRow>> dayPicture(qint64 lowId, qint64 highId) const;

    // Matching captures stamped in [firstSecond, endSecond), oldest first (a day of a
    // viewer's timeline).
    Expected<QList<SliceKey>> sliceKeys(const SearchQuery &search, qint64 firstSecond, qint64 endSecond) const;
    // The oldest matching capture that comes after `key` in time, if any.
    Expected<std::optional<SliceRow>> nextInTime(const SearchQuery &search, SliceKey key) const;
    // One capture's row, if it exists (and is not hidden).
    Expected<std::optional<SliceRow>> slice(qint64 id) const;

    // The names of the apps that have captures in the record (CaptureWindow::appName),
    // each once whatever its case, sorted as a user reads them.
    Expected<QStringList> appNames() const;
    // The numbers of the monitors that have captures in the record, ascending.
    Expected<QList<int>> monitorNumbers() const;
    // Of `ids`, those of captures of `monitor`, in the same order.
    Expected<QList<qint64>> idsOfMonitor(const QList<qint64> &ids, int monitor) const;
    // Whether any app in the record is called `name` (either part of its WM_CLASS,
    // whole, in any case).
    Expected<bool> knowsApp(const QString &name) const;

    // The recognised lines of one capture, in the order they were saved.
    Expected<QStringList> tagTexts(qint64 sliceId) const;
    // The same lines, each with its box on the capture's image where one is stored.
    Expected<QList<TagLine>> tagLines(qint64 sliceId) const;
    // How many lines a capture holds, without reading them.
    Expected<qint64> lineCount(qint64 sliceId) const;

    // Captures whose text is still to be recognised, newest first.
    Expected<QList<SliceRow>> waitingCaptures(int limit) const;
    // Marks a stored capture as waiting for recognition; false when there is no such
    // capture.
    Expected<bool> markWaiting(qint64 sliceId);
    // Replaces the lines of a stored capture with `lines` and clears its waiting mark,
    // in one transaction. No row when the capture is no longer in the store.
    Expected<std::optional<SliceRow>> writeRecognizedLines(qint64 sliceId, const QList<TextLine> &lines);

    // Deletes the captures stamped from `firstSecond` to `lastSecond`, both included,
    // and then their files; see removeCaptureRows(). Fails only when the rows could
    // not be deleted; files that could not be removed are tried again at the next open.
    Expected<RemovedCaptures> removeCapturesInSeconds(qint64 firstSecond, qint64 lastSecond);
    // Deletes one capture and then its file.
    Expected<RemovedCaptures> removeCapture(qint64 sliceId);
    // Deletes the captures whose ids lie in [lowId, highId], hidden ones too.
    Expected<RemovedCaptures> removeCapturesInIds(qint64 lowId, qint64 highId);
    // One step of a deletion carried out in steps, newest first: the newest `count`
    // captures of [lowId, highId] and any stored among them since, deleted as
    // removeCapturesInIds() does. `rangeEmptied` says that it reached lowId, so nothing
    // of the range is left.
    struct RemovedBatch
    {
        RemovedCaptures removed;
        bool rangeEmptied = false;
    };
    Expected<RemovedBatch> removeNewestCapturesInIds(qint64 lowId, qint64 highId, qint64 count);
    // The ids of the captures in [lowId, highId], hidden ones too, oldest first.
    Expected<QList<qint64>> captureIds(qint64 lowId, qint64 highId) const;
    // The largest id stored in [lowId, highId], if any.
    Expected<std::optional<qint64>> newestId(qint64 lowId, qint64 highId) const;

    // Captures the reads above leave out (slicesPage, daysPage, sliceKeys, nextInTime,
    // slice, slicesInSeconds): a deletion that can still be taken back.
    const HiddenCaptures &hiddenCaptures() const { return m_hidden; }
    void setHiddenRanges(const QList<HiddenCaptures::Range> &ranges) { m_hidden.setRanges(ranges); }
    // Removes the files of a deletion that a kill interrupted. Called on open.
    Expected<int> finishInterruptedRemovals();
    // Lists, in one transaction, segments to encode again without the frames no capture
    // names and files to remove at the next open: what a rebuild found a deletion left.
    Expected<bool> listUnfinishedDeletions(const QStringList &segmentsToRewrite, const QStringList &filesToRemove);

    const CaptureLocations &locations() const { return m_locations; }
    // The upkeep thread, which also applies the retention policy.
    StoreUpkeep &upkeep() { return *m_upkeep; }
    // What hands the write lock from background writers of this process to saves.
    WriteLockHandoff &writeHandoff() { return m_writeHandoff; }
    // Damage met in this store by any of its connections so far.
    StoreDamage &damage() const { return m_damage; }

    const QString &path() const { return m_path; }
    // Has the upkeep thread catch up with everything written so far, and waits for it
    // (tests and tools).
    void waitForUpkeep();
    // The raw connection, for tests and tools that need SQLite directly.
    sqlite3 *nativeHandle() const { return m_db.get(); }

private:
    friend class SliceMatcher;

    Database(SqliteConnection db, QString path);
    static Expected<std::unique_ptr<Database>> openReadOnly(const QString &path);
    // A use of the statement `sql`, compiled once and kept for the connection's life.
    SqliteQuery query(const char *sql) const;
    // The row of capture `id`; none when there is no such capture.
    Expected<std::optional<SliceRow>> sliceRow(qint64 id) const;
    // The rows of the matching captures with ids in [lowId, highId), newest first.
    Expected<QList<SliceRow>> newestRows(const SearchQuery &search, qint64 lowId, qint64 highId, int limit) const;
    // The statement source the line helpers take, on this connection.
    StatementSource statements() const;
    Expected<SliceRow> writeCapture(
        const CaptureRecord &capture, QHash<qint64, QSet<quint64>> &newGrams, bool &refused, QString &refusal);
    // Inserts the lines of capture `id` (LineRuns.h) and the short grams of its block;
    // `boxes` as in CaptureRecord. Returns the error, empty on success.
    QString writeTags(qint64 id, qint64 second, const QStringList &tags, const QList<QRect> &boxes,
        QHash<qint64, QSet<quint64>> &newGrams);
    // The ids of the apps called `name` (either part of WM_CLASS, in any case).
    Expected<QList<qint64>> appIdsNamed(const QString &name) const;
    // Stores the window of capture `id`; returns the error, empty on success.
    QString writeWindow(qint64 id, const CaptureWindow &window);
    static int onWalCommit(void *self, sqlite3 *, const char *, int walPages);
    // Runs `work` in a write transaction, committed when it returns no error and rolled
    // back otherwise; the error, empty on success.
    QString inTransaction(const std::function<QString()> &work);

    SqliteConnection m_db;
    QString m_path;
    bool m_readOnly = false;
    int m_lastWriteFailure = 0;
    mutable std::unordered_map<const char *, SqliteStatement> m_statements;
    // The 1- and 2-character grams already recorded for the block being written,
    // so that a save inserts only the new ones.
    qint64 m_gramBlock = 0;
    QSet<quint64> m_knownGrams;
    // Extends the runs of the capture saved last; forgotten on the same occasions as
    // the grams above.
    LineRunWriter m_lineWriter;
    // Deletions on the upkeep's connection seen so far: after one, the grams above
    // may no longer be recorded.
    quint64 m_removalsSeen = 0;
    CaptureLocations m_locations;
    HiddenCaptures m_hidden;
    // Outlives the upkeep, which hands the write lock to saves through it and notes
    // the damage it meets.
    WriteLockHandoff m_writeHandoff;
    mutable StoreDamage m_damage;
    std::unique_ptr<StoreUpkeep> m_upkeep;
};

} // namespace glintmere
