#include "store/WriteLockHandoff.h"

namespace glintmere {

namespace {

// The foreground tries at least this often while it waits; after twice that without a
// try it has the lock or has given up.
constexpr std::chrono::milliseconds retryEvery(1);

} // namespace

void WriteLockHandoff::install(sqlite3 *db, std::chrono::milliseconds limit)
{
    {
        std::lock_guard lock(m_mutex);
        m_limit = limit;
    }
    sqlite3_busy_handler(db, &WriteLockHandoff::onBusy, this);
}

void WriteLockHandoff::released()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_releases;
    }
    m_changed.notify_all();
}

int WriteLockHandoff::onBusy(void *handoff, int attempt)
{
    auto *self = static_cast<WriteLockHandoff *>(handoff);
    std::unique_lock lock(self->m_mutex);
    const auto now = std::chrono::steady_clock::now();
    if (attempt == 0)
        self->m_waitingSince = now;
    self->m_lastTry = now;
    if (now - self->m_waitingSince >= self->m_limit) {
        self->m_waiting = false;
        lock.unlock();
        self->m_changed.notify_all();
        return 0; // SQLITE_BUSY for the caller
    }
    self->m_waiting = true;
    const unsigned long long releases = self->m_releases;
    self->m_changed.wait_for(lock, retryEvery, [&] { return self->m_releases != releases; });
    return 1;
}

void WriteLockHandoff::yieldToForeground(std::chrono::milliseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    std::unique_lock lock(m_mutex);
    // A waiting foreground tries again within a millisecond of each release; once it
    // stops trying it holds the lock (or gave up), and the background writer's own
    // BEGIN waits behind it.
    while (m_waiting) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until)
            return;
        if (now - m_lastTry > 2 * retryEvery) {
            m_waiting = false;
            return;
        }
        m_changed.wait_for(lock, retryEvery);
    }
}

} // namespace glintmere
