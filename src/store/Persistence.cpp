#include "store/Persistence.h"

#include "core/Console.h"
#include "store/BackgroundArchive.h"
#include "store/CaptureIds.h"
#include "store/PendingCaptures.h"
#include "store/PersistenceFatal.h"
#include "store/RetentionSettings.h"
#include "store/SaveTranscript.h"
#include "store/StoreLog.h"
#include "store/StorePaths.h"

#include <algorithm>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <mutex>
#include <unistd.h>

namespace glintmere {

namespace {

// Whole seconds of a capture time (floored), or none for a time that is not valid.
std::optional<qint64> captureSecond(const MediaTime &time)
{
    if (!time.isValid())
        return std::nullopt;
    qint64 second = time.value / time.timescale;
    if (time.value % time.timescale != 0 && time.value < 0)
        --second;
    return second;
}

// The process's one store (shared()), once opened.
std::mutex sharedMutex;
PersistenceController *sharedInstance = nullptr;

// A store this user cannot write is read, not changed: its file or its folder (where
// SQLite keeps the write-ahead log) is read-only.
StoreAccess accessFor(const QString &path)
{
    const QByteArray file = QFile::encodeName(path);
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const bool exists = ::access(file.constData(), F_OK) == 0;
    if (exists && (::access(file.constData(), W_OK) != 0 || ::access(folder.constData(), W_OK) != 0))
        return StoreAccess::ReadOnly;
    return StoreAccess::ReadWrite;
}

} // namespace

PersistenceController &PersistenceController::shared()
{
    {
        const std::lock_guard lock(sharedMutex);
        if (sharedInstance)
            return *sharedInstance;
    }
    const Expected<QString> path = defaultStorePath();
    if (!path) {
        qCWarning(lcStore) << "no store location:" << path.error();
        persistenceFatalError(
            persistenceMissingDescriptionLine, QStringLiteral("Failed to retrieve a persistent store description."));
    }
    const auto opened = openShared(path.value());
    if (!opened)
        persistenceFatalError(persistenceLoadErrorLine, persistenceLoadErrorMessage(opened.error(), path.value()));
    return *opened.value();
}

Expected<PersistenceController *> PersistenceController::openShared(const QString &path)
{
    // Held while opening, so that a first use from several threads opens the store once.
    const std::lock_guard lock(sharedMutex);
    if (sharedInstance)
        return sharedInstance;
    auto database = Database::open(path, accessFor(path));
    if (!database)
        return Expected<PersistenceController *>::failure(database.error());
    sharedInstance = new PersistenceController(std::move(database.value()));
    // Store work runs on the main thread whoever touched the store first.
    if (auto *app = QCoreApplication::instance())
        sharedInstance->moveToThread(app->thread());
    return sharedInstance;
}

Expected<PersistenceController *> PersistenceController::openSharedOnStoreThread(
    const QString &path, const MigrationProgress &progress)
{
    using Result = Expected<PersistenceController *>;
    {
        const std::lock_guard lock(sharedMutex);
        if (sharedInstance)
            return sharedInstance;
    }
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("store"));
    thread->start();
    // Made on the store thread, the controller lives there from the start.
    std::optional<Expected<std::unique_ptr<PersistenceController>>> opened;
    QEventLoop loop;
    auto *opener = new QObject;
    opener->moveToThread(thread.get());
    QMetaObject::invokeMethod(
        opener,
        [&, opener] {
            auto database = Database::open(path, accessFor(path), progress);
            auto result = database
                ? Expected<std::unique_ptr<PersistenceController>>(
                    std::unique_ptr<PersistenceController>(new PersistenceController(std::move(database.value()))))
                : Expected<std::unique_ptr<PersistenceController>>::failure(database.error());
            QMetaObject::invokeMethod(
                &loop,
                [&, result = std::make_shared<decltype(result)>(std::move(result))]() mutable {
                    opened.emplace(std::move(*result));
                    loop.quit();
                },
                Qt::QueuedConnection);
            opener->deleteLater();
        },
        Qt::QueuedConnection);
    loop.exec();
    if (!opened->ok()) {
        thread->quit();
        thread->wait();
        return Result::failure(opened->error());
    }
    std::unique_ptr<PersistenceController> store = std::move(opened->value());
    if (const auto adopted = store->adoptStoreThread(std::move(thread)); !adopted)
        return Result::failure(adopted.error());
    const std::lock_guard lock(sharedMutex);
    sharedInstance = store.release();
    return sharedInstance;
}

void PersistenceController::closeShared()
{
    const std::lock_guard lock(sharedMutex);
    delete sharedInstance;
    sharedInstance = nullptr;
}

PersistenceController::PersistenceController(const QString &path, QObject *parent)
    : QObject(parent)
{
    auto database = Database::open(path);
    if (!database) {
        persistenceFatalError(persistenceLoadErrorLine, persistenceLoadErrorMessage(database.error(), path));
    }
    m_database = std::move(database.value());
    m_pending = std::make_unique<PendingCaptures>(*m_database);
    followDamage();
    startUpkeep();
}

PersistenceController::PersistenceController(std::unique_ptr<Database> database)
    : m_database(std::move(database))
    , m_pending(std::make_unique<PendingCaptures>(*m_database))
{
    followDamage();
    startUpkeep();
}

void PersistenceController::followDamage()
{
    m_database->damage().setObserver([this](const QString &reason) {
        qCWarning(lcStore) << "the store is damaged:" << reason;
        QMetaObject::invokeMethod(
            this, [this] { emit damageFound(); }, Qt::QueuedConnection);
    });
}

void PersistenceController::startUpkeep()
{
    // A read-only store is read as it is: nothing to finish, nothing to let go.
    if (m_database->isReadOnly())
        return;
    // A deletion cut short by a kill left files without rows, listed in the store.
    if (const auto finished = m_database->finishInterruptedRemovals(); !finished)
        qCWarning(lcStore) << "finishing an interrupted deletion:" << finished.error();
    m_database->upkeep().setRemovalObserver([this](const QList<qint64> &ids) {
        QMetaObject::invokeMethod(
            this,
            [this, ids] {
                emit capturesRemoved(ids);
                releaseDeletedFrames();
            },
            Qt::QueuedConnection);
    });
    m_database->upkeep().setRetention(retentionFromSettings());
    // The age limit moves on with the clock even while nothing is saved.
    auto *retentionTimer = new QTimer(this);
    retentionTimer->setInterval(std::chrono::hours(1));
    connect(retentionTimer, &QTimer::timeout, this, [this] { m_database->upkeep().request(); });
    retentionTimer->start();
}

PersistenceController::~PersistenceController()
{
    stopStoreThread();
    m_database->damage().setObserver(nullptr);
    m_archive.reset();
    // The upkeep thread must not report into a controller that is going away.
    if (!m_database->isReadOnly())
        m_database->upkeep().setRemovalObserver(nullptr);
}

Expected<bool> PersistenceController::startStoreThread()
{
    if (m_storeThread)
        return true;
    auto thread = std::make_unique<QThread>();
    thread->setObjectName(QStringLiteral("store"));
    thread->start();
    moveToThread(thread.get());
    return adoptStoreThread(std::move(thread));
}

Expected<bool> PersistenceController::adoptStoreThread(std::unique_ptr<QThread> thread)
{
    m_storeThread = std::move(thread);
    auto reader = Database::open(m_database->path(), StoreAccess::ReadOnly);
    if (!reader) {
        // The store's work goes on where it is; the views read through its connection
        // only when nothing else uses it.
        stopStoreThread();
        return Expected<bool>::failure(reader.error());
    }
    m_reader = std::move(reader.value());
    // Damage the views meet is the store's, told once as any other.
    m_reader->damage().setObserver(
        [this](const QString &reason) { m_database->damage().note(SQLITE_CORRUPT, reason); });
    m_reader->setHiddenRanges(m_database->hiddenCaptures().ranges());
    return true;
}

void PersistenceController::stopStoreThread()
{
    if (!m_storeThread)
        return;
    // Queued behind everything asked of the thread so far, which it finishes first.
    QThread *const caller = QThread::currentThread();
    QMetaObject::invokeMethod(
        this,
        [this, caller] {
            // A deletion carried out in batches ends here, before the thread does.
            finishCarryingOut();
            moveToThread(caller);
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_storeThread->wait();
    m_storeThread.reset();
    m_reader.reset();
}

qsizetype PersistenceController::pendingCaptures() const
{
    return m_pendingCount.load();
}

template <typename Work> auto PersistenceController::onStoreThread(Work work)
{
    if (QThread::currentThread() == thread())
        return work();
    if constexpr (std::is_void_v<decltype(work())>) {
        QMetaObject::invokeMethod(this, work, Qt::BlockingQueuedConnection);
    } else {
        std::optional<decltype(work())> result;
        QMetaObject::invokeMethod(
            this, [&] { result.emplace(work()); }, Qt::BlockingQueuedConnection);
        return std::move(*result);
    }
}

template <typename Work> void PersistenceController::laterOnStoreThread(Work work)
{
    if (QThread::currentThread() == thread())
        work();
    else
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

Expected<SliceRow> PersistenceController::saveScreenshot(
    const QUrl &url, const MediaTime &time, const QStringList &tags)
{
    return saveCapture(url, time, linesWithoutBoxes(tags));
}

Expected<SliceRow> PersistenceController::saveCapture(const QUrl &url, const MediaTime &time,
    const QList<TextLine> &lines, bool waitingForText, const CaptureWindow &window, int monitor)
{
    const QDateTime date = time.toDateTime();
    printSaveStarted(time, date);
    return onStoreThread([&] { return storeCapture(url, date, time, lines, waitingForText, window, monitor); });
}

Expected<SliceRow> PersistenceController::storeCapture(const QUrl &url, const QDateTime &date, const MediaTime &time,
    const QList<TextLine> &lines, bool waitingForText, const CaptureWindow &window, int monitor)
{
    const std::optional<qint64> second = captureSecond(time);
    const QStringList tags = lineTexts(lines);
    printSliceToSave(url, second ? QDateTime::fromSecsSinceEpoch(*second, Qt::UTC) : date, tags);

    if (second && isForgotten(*second)) {
        dropCapture(url);
        return Expected<SliceRow>::failure(
            QStringLiteral("the capture was taken before its deletion was asked for, and is deleted"));
    }
    // A capture the store can never hold is reported and not kept: left pending, it
    // would make every later save fail too.
    if (!second || !Database::isStorableSecond(*second)) {
        const QString refusal = QStringLiteral("the capture time %1 cannot be stored").arg(time.description());
        console::line(QStringLiteral("Unexpected error: ") + refusal);
        return Expected<SliceRow>::failure(refusal);
    }

    QList<QRect> boxes;
    for (const TextLine &line : lines)
        boxes << line.box;
    const auto written = m_pending->write(CaptureRecord {url, *second, tags, boxes, waitingForText, window, monitor});
    m_pendingCount = m_pending->waiting();
    if (!written) {
        console::line(QStringLiteral("Unexpected error: ") + written.error());
        setSaveProblem(written.error(), m_database->lastWriteFailureCode());
        return Expected<SliceRow>::failure(written.error());
    }
    setSaveProblem({}, 0);
    for (const QString &refusal : written->refusals)
        console::line(QStringLiteral("Unexpected error: ") + refusal);
    if (written->newestSaved)
        console::line(QStringLiteral("Finished saving screenshot"));
    for (const SliceRow &row : std::as_const(written->saved)) {
        // A capture saved into a held deletion stays out of sight with it.
        if (!isHidden(row.id))
            emit sliceSaved(row);
    }
    if (!written->newestSaved)
        return Expected<SliceRow>::failure(written->refusals.value(written->refusals.size() - 1));
    return written->saved.last();
}

void PersistenceController::setSaveProblem(const QString &problem, int code)
{
    {
        const std::lock_guard lock(m_problemMutex);
        // Each failure is told (the count of waiting captures grows); success once.
        if (problem.isEmpty() && m_saveProblem.isEmpty())
            return;
        m_saveProblem = problem;
        m_saveProblemCode = code;
    }
    emit saveProblemChanged();
}

QString PersistenceController::saveProblem() const
{
    const std::lock_guard lock(m_problemMutex);
    return m_saveProblem;
}

int PersistenceController::saveProblemCode() const
{
    const std::lock_guard lock(m_problemMutex);
    return m_saveProblemCode;
}

QList<SliceRow> PersistenceController::waitingCaptures(int limit)
{
    return onStoreThread([&] {
        const auto waiting = m_database->waitingCaptures(limit);
        if (!waiting)
            qCWarning(lcStore) << "reading the captures waiting for their text:" << waiting.error();
        return waiting ? waiting.value() : QList<SliceRow>();
    });
}

bool PersistenceController::saveLateText(qint64 sliceId, const QList<TextLine> &lines)
{
    return onStoreThread([&] {
        const auto written = m_database->writeRecognizedLines(sliceId, lines);
        if (!written) {
            qCWarning(lcStore) << "saving the late text of capture" << sliceId << ":" << written.error();
            return false;
        }
        // The views place a capture again when it now matches their search.
        if (written.value() && !isHidden(written.value()->id))
            emit sliceSaved(*written.value());
        return true;
    });
}

QList<SlicePtr> PersistenceController::fetchSlices(const QDateTime &date)
{
    auto slices = capturesOfDay(date);
    return slices ? std::move(slices.value()) : QList<SlicePtr>();
}

namespace {

// The first and last whole seconds of the local day containing `date`: a day across
// a DST change is 23 or 25 hours.
std::pair<qint64, qint64> secondsOfLocalDay(const QDate &day)
{
    return {day.startOfDay().toSecsSinceEpoch(), day.addDays(1).startOfDay().toSecsSinceEpoch() - 1};
}

template <typename Rows> void reportFailedDayRead(const Rows &rows, const QDate &day)
{
    if (rows)
        return;
    console::line(QStringLiteral("Error occured while working on slice"));
    qCWarning(lcStore) << "fetching the captures of" << day << ":" << rows.error();
}

} // namespace

Expected<QList<SlicePtr>> PersistenceController::capturesOfDay(const QDateTime &date)
{
    if (!date.isValid())
        return QList<SlicePtr>();
    const QDate day = date.toLocalTime().date();
    const auto [first, last] = secondsOfLocalDay(day);
    const auto slices = reader().slicesInSeconds(first, last);
    reportFailedDayRead(slices, day);
    return slices;
}

Expected<QList<QUrl>> PersistenceController::imageLocationsOfDay(const QDateTime &date, int monitor)
{
    if (!date.isValid())
        return QList<QUrl>();
    const QDate day = date.toLocalTime().date();
    const auto [first, last] = secondsOfLocalDay(day);
    const auto locations = reader().imageLocationsInSeconds(first, last, monitor);
    reportFailedDayRead(locations, day);
    return locations;
}

Expected<int> PersistenceController::deleteCapture(qint64 sliceId)
{
    return onStoreThread([&] {
        const auto range = rangeOf(DeletionScope::capture(sliceId), QDateTime::currentDateTimeUtc());
        return range ? deleteRange(range.value()) : Expected<int>::failure(range.error());
    });
}

Expected<int> PersistenceController::deleteDay(const QDate &day)
{
    const auto scope = DeletionScope::day(day);
    if (!scope)
        return Expected<int>::failure(QStringLiteral("not a calendar day"));
    return onStoreThread([&] {
        const auto range = rangeOf(*scope, QDateTime::currentDateTimeUtc());
        return range ? deleteRange(range.value()) : Expected<int>::failure(range.error());
    });
}

Expected<int> PersistenceController::deleteRecent(qint64 seconds, const QDateTime &now)
{
    return onStoreThread([&] {
        const auto range = rangeOf(DeletionScope::recent(seconds), now);
        return range ? deleteRange(range.value()) : Expected<int>::failure(range.error());
    });
}

Expected<PersistenceController::DeletionRange> PersistenceController::rangeOf(
    const DeletionScope &scope, const QDateTime &now) const
{
    using namespace captureids;
    using Result = Expected<DeletionRange>;
    const auto lastIdOfSecond = [](qint64 second) { return firstIdOfSecond(second + 1) - 1; };
    if (scope.kind == DeletionScope::Kind::Capture)
        return DeletionRange {scope.sliceId, scope.sliceId, std::nullopt};
    if (!now.isValid())
        return Result::failure(QStringLiteral("not a span of time"));
    const qint64 nowSecond = qBound(-secondLimit, now.toSecsSinceEpoch(), secondLimit - 1);
    DeletionRange range;
    qint64 first = 0;
    qint64 last = 0;
    if (scope.kind == DeletionScope::Kind::Recent) {
        if (scope.seconds <= 0)
            return Result::failure(QStringLiteral("not a span of time"));
        first = qMax(-secondLimit, nowSecond - scope.seconds);
        // Later than now too: a clock set back leaves captures stamped in the future,
        // and they are part of what was just recorded.
        last = secondLimit - 1;
    } else {
        if (scope.lastSecond < scope.firstSecond)
            return Result::failure(QStringLiteral("not a span of time"));
        first = qBound(-secondLimit, scope.firstSecond, secondLimit - 1);
        last = qBound(-secondLimit, scope.lastSecond, secondLimit - 1);
    }
    range.lowId = firstIdOfSecond(first);
    range.highId = lastIdOfSecond(last);
    // Of a span that reaches past now, only what is stored goes (and what was taken up
    // to now): a capture taken after the deletion was asked for is not part of it,
    // however long the deletion waits for its undo.
    if (last > nowSecond) {
        const auto newest = m_database->newestId(range.lowId, range.highId);
        if (!newest)
            return Result::failure(newest.error());
        range.highId = qMax(lastIdOfSecond(qMax(nowSecond, first - 1)), newest->value_or(range.lowId - 1));
    }
    if (first <= nowSecond)
        range.forgottenSeconds = std::pair(first, qMin(last, nowSecond));
    return range;
}

Expected<int> PersistenceController::deleteRange(const DeletionRange &range)
{
    using namespace captureids;
    const auto removed = m_database->removeCapturesInIds(range.lowId, range.highId);
    // Captures of the span still on their way go too, once the deletion has happened:
    // one that failed keeps them.
    if (removed)
        forgetSpan(range);
    return finishDeletion(removed);
}

void PersistenceController::forgetSpan(const DeletionRange &range)
{
    using namespace captureids;
    if (!range.forgottenSeconds)
        return;
    m_forgotten.append(*range.forgottenSeconds);
    for (const CaptureRecord &record : m_pending->takeInSeconds(secondOfId(range.lowId), secondOfId(range.highId)))
        dropCapture(record.url);
    m_pendingCount = m_pending->waiting();
}

Expected<HeldDeletion> PersistenceController::holdDeletion(const DeletionScope &scope, const QDateTime &now)
{
    return onStoreThread([&] { return holdDeletionHere(scope, now); });
}

Expected<HeldDeletion> PersistenceController::holdDeletionHere(const DeletionScope &scope, const QDateTime &now)
{
    using Result = Expected<HeldDeletion>;
    if (isReadOnly())
        return Result::failure(QStringLiteral("the store %1 is read-only").arg(m_database->path()));
    const auto range = rangeOf(scope, now);
    if (!range)
        return Result::failure(range.error());
    const auto ids = m_database->captureIds(range->lowId, range->highId);
    if (!ids)
        return Result::failure(ids.error());
    const quint64 handle = m_nextHandle++;
    m_held.append(Held {handle, range.value(), false, {}});
    heldChanged();
    if (!ids->isEmpty())
        emit capturesRemoved(ids.value());
    return HeldDeletion {handle, ids.value()};
}

Expected<int> PersistenceController::carryOutDeletion(quint64 handle)
{
    return onStoreThread([&] { return carryOutDeletionHere(handle); });
}

void PersistenceController::carryOutDeletionLater(quint64 handle)
{
    laterOnStoreThread([this, handle] {
        if (!m_storeThread) {
            const auto deleted = carryOutDeletionHere(handle);
            if (!deleted)
                emit deletionFailed(handle, deleted.error());
            return;
        }
        Held *held = heldOf(handle);
        if (!held || held->carrying) {
            emit deletionFailed(handle, QStringLiteral("no such deletion is waiting"));
            return;
        }
        held->carrying = true;
        continueCarryingOut(handle);
    });
}

PersistenceController::Held *PersistenceController::heldOf(quint64 handle)
{
    const auto held = std::find_if(m_held.begin(), m_held.end(), [&](const Held &h) { return h.handle == handle; });
    return held == m_held.end() ? nullptr : &*held;
}

Expected<int> PersistenceController::carryOutDeletionHere(quint64 handle)
{
    Held *held = heldOf(handle);
    if (!held || held->carrying)
        return Expected<int>::failure(QStringLiteral("no such deletion is waiting"));
    held->carrying = true;
    for (;;) {
        if (auto ended = carryOutBatch(handle))
            return std::move(*ended);
    }
}

void PersistenceController::continueCarryingOut(quint64 handle)
{
    // Ended already: finished when the thread stopped.
    const Held *held = heldOf(handle);
    if (!held || !held->carrying)
        return;
    const auto ended = carryOutBatch(handle);
    if (!ended) {
        // Behind the saves queued meanwhile, which are written first.
        QMetaObject::invokeMethod(
            this, [this, handle] { continueCarryingOut(handle); }, Qt::QueuedConnection);
        return;
    }
    if (!ended->ok())
        emit deletionFailed(handle, ended->error());
}

void PersistenceController::finishCarryingOut()
{
    QList<quint64> carrying;
    for (const Held &held : std::as_const(m_held)) {
        if (held.carrying)
            carrying << held.handle;
    }
    for (const quint64 handle : std::as_const(carrying)) {
        std::optional<Expected<int>> ended;
        while (!ended)
            ended = carryOutBatch(handle);
        if (!ended->ok())
            emit deletionFailed(handle, ended->error());
    }
}

std::optional<Expected<int>> PersistenceController::carryOutBatch(quint64 handle)
{
    Held *held = heldOf(handle);
    const auto batch = m_database->removeNewestCapturesInIds(held->range.lowId, held->range.highId, deletionBatch);
    if (!batch)
        return endCarryingOut(handle, batch.error());
    held->removed << batch->removed.ids;
    if (!batch->rangeEmptied)
        return std::nullopt;
    return endCarryingOut(handle, {});
}

Expected<int> PersistenceController::endCarryingOut(quint64 handle, const QString &failure)
{
    const auto held = std::find_if(m_held.cbegin(), m_held.cend(), [&](const Held &h) { return h.handle == handle; });
    const DeletionRange range = held->range;
    RemovedCaptures removed;
    removed.ids = held->removed;
    std::sort(removed.ids.begin(), removed.ids.end());
    m_held.erase(held);
    if (failure.isEmpty()) {
        // The range is empty: every save into it since has gone with it, and later
        // ones are dropped, before it is shown again.
        forgetSpan(range);
        heldChanged();
        return finishDeletion(removed);
    }
    heldChanged();
    QString reason = failure;
    if (!removed.ids.isEmpty()) {
        // The batches before stay deleted; the views show the rest again.
        finishDeletion(removed);
        reason = QStringLiteral("%1 of the captures were deleted, the others stay: %2")
                     .arg(removed.ids.size())
                     .arg(failure);
    }
    console::line(QStringLiteral("Unexpected error: ") + failure);
    const auto ids = m_database->captureIds(range.lowId, range.highId);
    if (ids && !ids->isEmpty())
        emit capturesRestored(ids.value());
    return Expected<int>::failure(reason);
}

void PersistenceController::restoreDeletion(quint64 handle)
{
    onStoreThread([&] { restoreDeletionHere(handle); });
}

void PersistenceController::restoreDeletionHere(quint64 handle)
{
    const auto held = std::find_if(m_held.cbegin(), m_held.cend(), [&](const Held &h) { return h.handle == handle; });
    // Once begun, a deletion goes to its end.
    if (held == m_held.cend() || held->carrying)
        return;
    const DeletionRange range = held->range;
    m_held.erase(held);
    heldChanged();
    const auto ids = m_database->captureIds(range.lowId, range.highId);
    if (!ids) {
        qCWarning(lcStore) << "reading the captures of a deletion taken back:" << ids.error();
        return;
    }
    QList<qint64> shown;
    for (const qint64 id : ids.value()) {
        if (!isHidden(id))
            shown << id;
    }
    if (!shown.isEmpty())
        emit capturesRestored(shown);
}

Expected<int> PersistenceController::countToDelete(const DeletionScope &scope, const QDateTime &now)
{
    return onStoreThread([&] { return countToDeleteHere(scope, now); });
}

Expected<int> PersistenceController::countToDeleteHere(const DeletionScope &scope, const QDateTime &now)
{
    const auto range = rangeOf(scope, now);
    if (!range)
        return Expected<int>::failure(range.error());
    const auto ids = m_database->captureIds(range->lowId, range->highId);
    if (!ids)
        return Expected<int>::failure(ids.error());
    return Expected<int>(int(ids->size()));
}

void PersistenceController::holdDeletionLater(quint64 request, const DeletionScope &scope, const QDateTime &now)
{
    // Queued behind what the store thread has to do first; the window goes on meanwhile.
    laterOnStoreThread([this, request, scope, now] { emit deletionHeld(request, holdDeletionHere(scope, now)); });
}

void PersistenceController::countToDeleteLater(quint64 request, const DeletionScope &scope, const QDateTime &now)
{
    laterOnStoreThread([this, request, scope, now] { emit deletionCounted(request, countToDeleteHere(scope, now)); });
}

void PersistenceController::restoreDeletionLater(quint64 handle)
{
    laterOnStoreThread([this, handle] { restoreDeletionHere(handle); });
}

void PersistenceController::waitForStoreThread()
{
    onStoreThread([] {});
}

void PersistenceController::heldChanged()
{
    QList<HiddenCaptures::Range> ranges;
    for (const Held &held : std::as_const(m_held))
        ranges << HiddenCaptures::Range {held.range.lowId, held.range.highId};
    m_database->setHiddenRanges(ranges);
    if (m_reader)
        m_reader->setHiddenRanges(ranges);
    const bool holding = !m_held.isEmpty();
    if (!m_database->isReadOnly())
        m_database->upkeep().setRetentionHeld(holding);
    if (m_archive)
        m_archive->setHeld(holding);
}

Expected<int> PersistenceController::finishDeletion(const Expected<RemovedCaptures> &removed)
{
    if (!removed) {
        console::line(QStringLiteral("Unexpected error: ") + removed.error());
        return Expected<int>::failure(removed.error());
    }
    const int count = int(removed->ids.size());
    console::line(QStringLiteral("Deleted %1 captures").arg(count));
    if (count > 0) {
        emit capturesRemoved(removed->ids);
        releaseDeletedFrames();
    }
    return count;
}

bool PersistenceController::isForgotten(qint64 second) const
{
    return std::any_of(m_forgotten.cbegin(), m_forgotten.cend(),
        [&](const auto &span) { return second >= span.first && second <= span.second; });
}

void PersistenceController::dropCapture(const QUrl &url)
{
    console::line(QStringLiteral("Deleted a capture taken before its deletion was asked for"));
    if (url.isLocalFile())
        QFile::remove(url.toLocalFile());
}

void PersistenceController::startBackgroundArchiving(std::optional<int> afterDays)
{
    if (m_database->isReadOnly())
        return;
    // The archive is started, told and stopped where deletions reach it.
    onStoreThread([&] {
        if (m_archive)
            return;
        m_archive = std::make_unique<BackgroundArchive>(m_database->path(), m_database->writeHandoff(), afterDays);
        m_archive->setHeld(!m_held.isEmpty());
        m_archive->setMovedObserver([this](const QList<qint64> &ids) {
            QMetaObject::invokeMethod(
                this, [this, ids] { emit capturesMoved(ids); }, Qt::QueuedConnection);
        });
    });
}

void PersistenceController::setArchiveAfterDays(std::optional<int> afterDays)
{
    laterOnStoreThread([this, afterDays] {
        if (m_archive)
            m_archive->setArchiveAfterDays(afterDays);
    });
}

void PersistenceController::stopBackgroundArchiving()
{
    onStoreThread([this] { m_archive.reset(); });
}

void PersistenceController::releaseDeletedFrames()
{
    // Deletions come in bursts (a row, then the next): one pass after them. A deletion
    // that left no segment listed costs the pass one read.
    constexpr auto afterDeletions = std::chrono::seconds(10);
    if (m_archive)
        m_archive->request(afterDeletions);
}

void PersistenceController::setRetention(const RetentionPolicy &policy)
{
    if (m_database->isReadOnly())
        return; // nothing is deleted from a store that is read as it is
    m_database->upkeep().setRetention(policy);
}

} // namespace glintmere
