#pragma once

#include "store/Database.h"
#include "store/DeletionScope.h"
#include "store/MediaTime.h"
#include "store/Slice.h"
#include "store/StoreRows.h"

#include "store/StoreUpkeep.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

class QThread;

namespace glintmere {

class BackgroundArchive;
class PendingCaptures;

// Owns the store of captures. One instance per process, `shared()`. Its work (saves,
// deletions, late text) runs on the thread the controller lives on: the main thread,
// or once startStoreThread() ran, a store thread of its own that owns the writing
// connection while the views read through another (reader()).
class PersistenceController : public QObject
{
    Q_OBJECT

public:
    // The process's store, opened at <AppDataLocation>/Glintmere.sqlite on first use
    // (thread-safe). A store that cannot be opened ends the program.
    static PersistenceController &shared();
    // Opens the process's store at `path` unless it is open already, and returns it or
    // why it cannot be opened (the store's own reason), without ending the program: the window asks the user
    // what to do instead. A store that this user cannot write (the file or its folder)
    // is opened read-only. Main thread.
    static Expected<PersistenceController *> openShared(const QString &path);
    // The same, with the opening (a migration of an older store included) on the store
    // thread that then keeps the store's work (startStoreThread()), while the calling
    // thread serves its events in a loop of its own: a window stays drawn. `progress`
    // hears how far a migration has come, on the store thread. Main thread.
    static Expected<PersistenceController *> openSharedOnStoreThread(
        const QString &path, const MigrationProgress &progress = {});
    // Closes the process's store, so that it can be replaced (the window rebuilding a
    // damaged store); the next shared() or openShared() opens it afresh. Nothing may
    // use the old one any more: the engine, the views and the commands that did are
    // gone. Main thread.
    static void closeShared();

    // Opens (creating if needed) the store at `path`. Used by shared(), tests and
    // benchmarks. Ends the program like shared() when the store cannot be opened.
    explicit PersistenceController(const QString &path, QObject *parent = nullptr);
    ~PersistenceController() override;

    // Moves the store's work onto a thread of its own, which owns the writing connection
    // from then on, and opens the connection the views read through (reader()): the
    // window's thread never waits for a save or a deletion. Calls from other threads
    // wait for the store thread as they waited for the main thread; the signals reach
    // objects of the main thread queued. Main thread; the commands never call it.
    Expected<bool> startStoreThread();
    // Lets the store thread finish the work queued for it (a save waiting in the queue
    // is written, a deletion carried out), joins it and brings the store's work back to
    // the calling thread. The destructor calls it too. Main thread.
    void stopStoreThread();
    bool hasStoreThread() const { return m_storeThread != nullptr; }

    // The writing connection: for the commands, tests and tools on the thread that owns
    // the store's work (never the main thread's while the store thread runs).
    Database &container() const { return *m_database; }
    // The connection the views read through on the main thread: a read-only one of
    // their own while the store thread runs, else the store's. Held deletions hide their
    // captures from it too.
    const Database &reader() const { return m_reader ? *m_reader : *m_database; }
    bool isReadOnly() const { return m_database->isReadOnly(); }

    // Stores one capture: a slice stamped `time`, its screenshot at `url` and one tag
    // per string of `tags`. May be called from any thread; the store work runs on the
    // main thread and this returns once the save has ended, with the row written or
    // why it was not. A failed save prints its line and leaves the capture pending for
    // the next save (the engine goes on); a refused one is never kept.
    Expected<SliceRow> saveScreenshot(const QUrl &url, const MediaTime &time, const QStringList &tags);
    // The same with each line's box and the window in front at the grab (none stored
    // when unknown). With `waitingForText` the capture is stored without text and
    // marked as waiting for recognition (it found recognition behind). `monitor` is
    // the one the picture shows, 1 the primary.
    Expected<SliceRow> saveCapture(const QUrl &url, const MediaTime &time, const QList<TextLine> &lines,
        bool waitingForText = false, const CaptureWindow &window = {}, int monitor = 1);

    // Why the last save failed, while saves fail; empty once one has succeeded.
    // Any thread.
    QString saveProblem() const;
    // SQLite's result code of that failure (0 while saves succeed).
    int saveProblemCode() const;
    // Captures kept in memory for the next save.
    qsizetype pendingCaptures() const;
    // Why the store is damaged (a page of it, or of its text index, cannot be read),
    // once any read, search, save or the upkeep met it; empty until then. A damaged
    // store stays so until it is rebuilt.
    QString damage() const { return m_database->damage().reason(); }

    // Captures still waiting for their text, newest first; empty when the store
    // cannot be read. Any thread.
    QList<SliceRow> waitingCaptures(int limit);
    // Stores the lines recognised late for a waiting capture and clears its mark.
    // Any thread; returns whether the store holds them now (a capture deleted in the
    // meantime counts as done).
    bool saveLateText(qint64 sliceId, const QList<TextLine> &lines);

    // Starts the timelapse export of the local calendar day containing `day`, of the
    // captures of `monitor` (1 the primary). Main thread; returns after the first movie pass.
    void createMovie(const QDateTime &day, int monitor = 1);

    // The captures of the local calendar day containing `date`, both ends of the day
    // included, read through reader(). Main thread. Empty when the fetch fails.
    QList<SlicePtr> fetchSlices(const QDateTime &date);
    // The same, or why they cannot be read (also said on the console and in the log),
    // for callers that must not take a failed read for an empty day.
    Expected<QList<SlicePtr>> capturesOfDay(const QDateTime &date);
    // The image locations of that day's captures, oldest first, without their text
    // (the export's frames), of one `monitor` when one is named (0 for every one); a
    // failed read is said as capturesOfDay says it.
    Expected<QList<QUrl>> imageLocationsOfDay(const QDateTime &date, int monitor = 0);

    // Deleting captures, at the user's word. Each deletes the rows in one
    // transaction and then the files, prints "Deleted N captures" and returns N, or
    // says why nothing was deleted. Any thread; the work runs on the store's, and
    // these wait for it.
    Expected<int> deleteCapture(qint64 sliceId);
    // The captures of one local calendar day.
    Expected<int> deleteDay(const QDate &day);
    // The captures of the last `seconds` before `now`, and any stamped later. A
    // capture taken in that time but still on its way to the store (recognising, or
    // waiting after a failed save) is deleted when it arrives.
    Expected<int> deleteRecent(qint64 seconds, const QDateTime &now = QDateTime::currentDateTimeUtc());

    // A deletion the user can still take back. holdDeletion() hides the captures of
    // `scope` from every read of this process (views, export; the retention policy and
    // the background archive wait meanwhile) and tells the views they are gone, but
    // deletes nothing: a process killed meanwhile leaves them all. Captures saved into
    // the span meanwhile (taken before the deletion, still being read then) are hidden
    // too. carryOutDeletion() then deletes them whole as the deletions above do;
    // restoreDeletion() shows them again (capturesRestored). Any thread; the work runs
    // on the store's (quick, but after what is queued there before it).
    Expected<HeldDeletion> holdDeletion(
        const DeletionScope &scope, const QDateTime &now = QDateTime::currentDateTimeUtc());
    Expected<int> carryOutDeletion(quint64 handle);
    // The same without waiting for it, from the main thread: the store thread deletes
    // while the window goes on (at once without a store thread), in batches of
    // `deletionBatch` captures, newest first, each a transaction of its own, with the
    // saves that come meanwhile written between them. The captures stay hidden until
    // all are gone and are announced once; a deletion that fails says so in
    // deletionFailed(). Once begun it cannot be taken back.
    void carryOutDeletionLater(quint64 handle);
    static constexpr qint64 deletionBatch = 128;
    void restoreDeletion(quint64 handle);
    // How many captures a deletion of `scope` would take now (for asking first).
    Expected<int> countToDelete(const DeletionScope &scope, const QDateTime &now = QDateTime::currentDateTimeUtc());
    // holdDeletion(), countToDelete() and restoreDeletion() without waiting for the
    // store thread (which may be carrying out a deletion, a batch at a time, with saves
    // queued before the request): the outcome comes in deletionHeld() or
    // deletionCounted() with the caller's `request` (from newRequest()), queued to
    // objects of the main thread; at once, before these return, without a store thread.
    // Main thread.
    quint64 newRequest() { return ++m_lastRequest; }
    void holdDeletionLater(
        quint64 request, const DeletionScope &scope, const QDateTime &now = QDateTime::currentDateTimeUtc());
    void countToDeleteLater(
        quint64 request, const DeletionScope &scope, const QDateTime &now = QDateTime::currentDateTimeUtc());
    void restoreDeletionLater(quint64 handle);
    // Waits until the store thread has done what was asked of it before (their answers
    // are on their way then). Main thread.
    void waitForStoreThread();
    // Whether a held deletion hides capture `id`.
    bool isHidden(qint64 id) const { return m_database->hiddenCaptures().contains(id); }

    // How long captures are kept and how much room they may take; the upkeep thread
    // deletes the oldest beyond it. Read from the settings when the store opens.
    void setRetention(const RetentionPolicy &policy);

    // Archiving while the program runs (BackgroundArchive): captures older than
    // `afterDays` (none: never, though deleted frames still leave their segments), at
    // the lowest priority. Main thread (the work on the store's); nothing for a
    // read-only store.
    void startBackgroundArchiving(std::optional<int> afterDays);
    void setArchiveAfterDays(std::optional<int> afterDays);
    // Stops a running pass at its next capture and waits for it (quitting).
    void stopBackgroundArchiving();
    BackgroundArchive *backgroundArchive() const { return m_archive.get(); }

signals:
    // After each successful save, once per capture it wrote (pending ones included).
    void sliceSaved(const glintmere::SliceRow &row);
    // After captures were deleted, by the user or the retention policy, with their ids;
    // also when a held deletion hides them.
    void capturesRemoved(const QList<qint64> &ids);
    // Captures of a held deletion that was taken back, with their ids.
    void capturesRestored(const QList<qint64> &ids);
    // A deletion carried out by carryOutDeletionLater() failed: nothing went, and its
    // captures were announced in capturesRestored().
    void deletionFailed(quint64 handle, const QString &reason);
    // The answers to holdDeletionLater() and countToDeleteLater().
    void deletionHeld(quint64 request, const glintmere::Expected<glintmere::HeldDeletion> &held);
    void deletionCounted(quint64 request, const glintmere::Expected<int> &count);
    // When saves start or stop failing, or fail for another reason.
    void saveProblemChanged();
    // Once, when damage is first met.
    void damageFound();
    // Captures whose picture is read from elsewhere now (archived into a segment, or
    // their segment encoded again), with their ids: their old location is gone.
    void capturesMoved(const QList<qint64> &ids);

private:
    explicit PersistenceController(std::unique_ptr<Database> database);
    // Tells damage met on any thread as damageFound() on this object's thread.
    void followDamage();
    // Opens the views' connection and takes `thread`, which the controller lives on.
    Expected<bool> adoptStoreThread(std::unique_ptr<QThread> thread);
    // Deletions cut short, removal reports and the retention policy (a writable store).
    void startUpkeep();
    Expected<SliceRow> storeCapture(const QUrl &url, const QDateTime &date, const MediaTime &time,
        const QList<TextLine> &lines, bool waitingForText, const CaptureWindow &window, int monitor);
    void setSaveProblem(const QString &problem, int code);
    // Runs `work` on the store's thread and waits for it.
    template <typename Work> auto onStoreThread(Work work);
    // Runs `work` on the store's thread without waiting for it (at once when the
    // caller is on it).
    template <typename Work> void laterOnStoreThread(Work work);
    // The ids a deletion takes, fixed when it is asked for, and the capture seconds
    // whose captures still on their way to the store are dropped once it is done.
    struct DeletionRange
    {
        qint64 lowId = 0;
        qint64 highId = -1;
        std::optional<std::pair<qint64, qint64>> forgottenSeconds;
    };
    Expected<DeletionRange> rangeOf(const DeletionScope &scope, const QDateTime &now) const;
    // The deletions' work, on the store's thread.
    Expected<HeldDeletion> holdDeletionHere(const DeletionScope &scope, const QDateTime &now);
    Expected<int> countToDeleteHere(const DeletionScope &scope, const QDateTime &now);
    Expected<int> carryOutDeletionHere(quint64 handle);
    // Deletes the next batch of a deletion being carried out; its outcome once it has
    // ended (done or failed), none while captures of it are left.
    std::optional<Expected<int>> carryOutBatch(quint64 handle);
    // Carries on with a deletion the store thread deletes in batches, one batch an event.
    void continueCarryingOut(quint64 handle);
    // Runs every deletion being carried out in batches to its end (the thread stops).
    void finishCarryingOut();
    Expected<int> endCarryingOut(quint64 handle, const QString &failure);
    // Captures of the deleted span still on their way to the store are dropped from now on.
    void forgetSpan(const DeletionRange &range);
    void restoreDeletionHere(quint64 handle);
    Expected<int> deleteRange(const DeletionRange &range);
    Expected<int> finishDeletion(const Expected<RemovedCaptures> &removed);
    // Hands the held deletions' ranges to the reads, and holds the background work
    // while there are any.
    void heldChanged();
    // Has the background archive encode again, soon, the segments deleted captures left frames in.
    void releaseDeletedFrames();
    bool isForgotten(qint64 second) const;
    void dropCapture(const QUrl &url);

    // Written by the store's thread, read by the window's.
    mutable std::mutex m_problemMutex;
    QString m_saveProblem;
    int m_saveProblemCode = 0;
    std::atomic<qsizetype> m_pendingCount = 0;
    quint64 m_lastRequest = 0; // main thread

    std::unique_ptr<Database> m_database;
    std::unique_ptr<PendingCaptures> m_pending;
    // The views' connection and the thread that owns m_database, while it runs.
    std::unique_ptr<Database> m_reader;
    std::unique_ptr<QThread> m_storeThread;
    // Goes before the store, whose write lock it shares.
    std::unique_ptr<BackgroundArchive> m_archive;
    // Spans of capture seconds deleted up to the moment of deletion: captures from
    // them that arrive later are dropped, not saved.
    QList<std::pair<qint64, qint64>> m_forgotten;
    struct Held
    {
        quint64 handle;
        DeletionRange range;
        // Being carried out: no undo any more; the captures deleted so far.
        bool carrying = false;
        QList<qint64> removed;
    };
    Held *heldOf(quint64 handle);
    QList<Held> m_held;
    quint64 m_nextHandle = 1;
};

} // namespace glintmere
