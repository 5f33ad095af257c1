#include "store/BackgroundArchive.h"

#include "store/CaptureLocations.h"
#include "store/SqliteQuery.h"
#include "store/StoreLog.h"

#include <QDateTime>

#include <cerrno>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace glintmere {

namespace {

// The first pass waits this long after the start, so that opening the window and the
// first captures have the machine to themselves.
constexpr auto firstPassAfter = std::chrono::minutes(1);
constexpr auto passEvery = std::chrono::hours(1);
// Other programs' share of all processors' time above which archiving waits.
constexpr double busyShare = 0.5;
// How often the machine is sampled, and how long a busy machine is waited for before
// it is sampled again.
constexpr auto sampleEvery = std::chrono::seconds(5);

// The calling thread (and the threads it starts later, which inherit all three) gets
// the processor only when nothing else wants it, and the disk likewise.
void becomeIdleWork()
{
    const auto thread = static_cast<id_t>(::gettid());
    sched_param parameters {};
    if (::sched_setscheduler(0, SCHED_IDLE, &parameters) != 0)
        qCWarning(lcStore) << "archive thread: no idle scheduling:" << qt_error_string(errno);
    if (::setpriority(PRIO_PROCESS, thread, 19) != 0)
        qCWarning(lcStore) << "archive thread: cannot lower its priority:" << qt_error_string(errno);
    // ioprio_set(IOPRIO_WHO_PROCESS, tid, IOPRIO_PRIO_VALUE(IOPRIO_CLASS_IDLE, 0)): glibc has no wrapper.
    constexpr int whoProcess = 1;
    constexpr int classIdle = 3;
    constexpr int classShift = 13;
    if (::syscall(SYS_ioprio_set, whoProcess, int(thread), classIdle << classShift) != 0)
        qCWarning(lcStore) << "archive thread: no idle disk priority:" << qt_error_string(errno);
}

} // namespace

BackgroundArchive::BackgroundArchive(const QString &storePath, WriteLockHandoff &handoff, std::optional<int> afterDays)
    : m_storePath(storePath)
    , m_handoff(handoff)
    , m_due(std::chrono::steady_clock::now() + firstPassAfter)
    , m_afterDays(afterDays)
    , m_writer([this] { runWriter(); })
    , m_thread([this] { run(); })
{
}

BackgroundArchive::~BackgroundArchive()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
    {
        std::lock_guard lock(m_writerMutex);
        m_writerStopping = true;
    }
    m_writerWake.notify_all();
    m_writer.join();
}

void BackgroundArchive::onWriter(const std::function<void()> &job)
{
    std::unique_lock lock(m_writerMutex);
    m_writerJob = &job;
    m_writerWake.notify_all();
    m_writerWake.wait(lock, [&] { return m_writerJob == nullptr; });
}

void BackgroundArchive::runWriter()
{
    std::unique_lock lock(m_writerMutex);
    for (;;) {
        m_writerWake.wait(lock, [&] { return m_writerStopping || m_writerJob; });
        if (!m_writerJob)
            return; // stopping, with nothing in hand
        lock.unlock();
        (*m_writerJob)();
        lock.lock();
        m_writerJob = nullptr;
        m_writerWake.notify_all();
    }
}

void BackgroundArchive::setArchiveAfterDays(std::optional<int> days)
{
    {
        std::lock_guard lock(m_mutex);
        m_afterDays = days;
    }
    request();
}

void BackgroundArchive::request(std::chrono::milliseconds delay)
{
    {
        std::lock_guard lock(m_mutex);
        const auto at = std::chrono::steady_clock::now() + delay;
        if (!m_due || at < *m_due)
            m_due = at;
    }
    m_wake.notify_all();
}

void BackgroundArchive::setHeld(bool held)
{
    {
        std::lock_guard lock(m_mutex);
        m_held = held;
    }
    m_wake.notify_all();
}

void BackgroundArchive::setMovedObserver(std::function<void(const QList<qint64> &)> observer)
{
    std::lock_guard lock(m_mutex);
    m_movedObserver = std::move(observer);
}

void BackgroundArchive::setIdleCheck(std::function<bool()> idle)
{
    std::lock_guard lock(m_mutex);
    m_idleCheck = std::move(idle);
}

void BackgroundArchive::setClockForTesting(std::function<qint64()> clock)
{
    std::lock_guard lock(m_mutex);
    m_clock = std::move(clock);
}

BackgroundArchive::Pass BackgroundArchive::waitForPasses(std::chrono::milliseconds within)
{
    std::unique_lock lock(m_mutex);
    m_served.wait(lock,
        [&] { return m_stopping || (!m_running && (!m_due || *m_due > std::chrono::steady_clock::now() + within)); });
    return m_lastPass;
}

qint64 BackgroundArchive::cutAt(qint64 now, int afterDays)
{
    const QTime time = QDateTime::fromSecsSinceEpoch(now).time();
    const qint64 hourStart = now - (time.minute() * 60 + time.second());
    return std::min(now - qint64(afterDays) * 86400, hourStart);
}

bool BackgroundArchive::machineIdle()
{
    const auto now = std::chrono::steady_clock::now();
    if (now - m_sampledAt < sampleEvery)
        return m_idle;
    const auto share = m_activity.othersShareSinceLast();
    // The first sample has nothing to compare with: idle until shown otherwise.
    m_idle = !share || *share < busyShare;
    m_sampledAt = now;
    return m_idle;
}

bool BackgroundArchive::stopOrWaitForIdle()
{
    for (;;) {
        std::function<bool()> idleCheck;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] { return m_stopping || !m_held; });
            if (m_stopping)
                return true;
            idleCheck = m_idleCheck;
        }
        if (idleCheck ? idleCheck() : machineIdle())
            return false;
        std::unique_lock lock(m_mutex);
        m_wake.wait_for(lock, sampleEvery, [&] { return m_stopping; });
    }
}

BackgroundArchive::Pass BackgroundArchive::pass(sqlite3 *db)
{
    std::optional<int> afterDays;
    std::function<qint64()> clock;
    std::function<void(const QList<qint64> &)> observer;
    {
        std::lock_guard lock(m_mutex);
        afterDays = m_afterDays;
        clock = m_clock;
        observer = m_movedObserver;
    }
    const CaptureLocations locations(m_storePath);
    ArchiveOptions options;
    options.handoff = &m_handoff;
    options.writeOn = [this](const std::function<void()> &job) { onWriter(job); };
    options.shouldStop = [this] { return stopOrWaitForIdle(); };
    options.moved = observer;

    Pass outcome;
    // Deleted pixels first: the user asked for them to go.
    const auto rewritten = rewriteSegments(db, locations, options);
    if (!rewritten) {
        outcome.error = rewritten.error();
        return outcome; // another process archives: the next pass tries again
    }
    for (const QString &problem : rewritten->problems)
        qCWarning(lcStore) << "archive:" << problem;
    if (!afterDays) {
        outcome.summary = rewritten.value();
        return outcome;
    }
    options.beforeSecond = cutAt(clock ? clock() : QDateTime::currentSecsSinceEpoch(), *afterDays);
    auto archived = archiveCaptures(db, locations, options);
    if (!archived) {
        outcome.error = archived.error();
        return outcome;
    }
    for (const QString &problem : archived->problems)
        qCWarning(lcStore) << "archive:" << problem;
    if (archived->archived > 0)
        qCInfo(lcStore) << "archived" << archived->archived << "captures into" << archived->segments
                        << "segments:" << archived->bytesBefore << "bytes before," << archived->bytesAfter << "after";
    archived->rewritten = rewritten->rewritten;
    outcome.summary = archived.value();
    return outcome;
}

void BackgroundArchive::run()
{
    becomeIdleWork();
    // A save holds the write lock for milliseconds; the archive's transactions wait
    // for it.
    int rc = SQLITE_OK;
    const SqliteConnection db = openWorkerConnection(m_storePath, 5000, &rc);
    if (rc != SQLITE_OK)
        qCWarning(lcStore) << "archive connection:" << sqliteErrorText(db.get(), rc);
    sqlite3_exec(db.get(), "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || !m_held; });
        if (m_stopping)
            break;
        const auto due = [&] { return m_due && *m_due <= std::chrono::steady_clock::now(); };
        if (m_due)
            m_wake.wait_until(lock, *m_due, [&] { return m_stopping || m_held || due(); });
        else
            m_wake.wait(lock, [&] { return m_stopping || m_held || m_due.has_value(); });
        if (m_stopping)
            break;
        if (m_held || !due())
            continue;
        m_due.reset();
        m_running = true;
        lock.unlock();
        Pass outcome;
        if (rc == SQLITE_OK)
            outcome = pass(db.get());
        else
            outcome.error = QStringLiteral("the archive has no connection to the store");
        // An hour passes before the next pass: the connection's page cache and the
        // heap the encoder and the checks left free go back to the system.
        sqlite3_db_release_memory(db.get());
        ::malloc_trim(0);
        lock.lock();
        m_running = false;
        m_lastPass = outcome;
        if (!m_due)
            m_due = std::chrono::steady_clock::now() + passEvery;
        m_served.notify_all();
    }
    m_served.notify_all();
}

} // namespace glintmere
