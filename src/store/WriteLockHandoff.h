#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace glintmere {

// Hands SQLite's write lock between a foreground connection (the one that saves) and a
// background writer of the same process without delay, the foreground first.
//
// SQLite's own busy timeout sleeps 1, 2, 5, 10, 15, 20, 25 ms... between tries, so a
// save that met a 3 ms transaction of the upkeep thread waited 8 ms, one of 9 ms waited
// 18 ms. Here the waiting connection is woken the moment the background writer ends a
// transaction, and otherwise tries again every millisecond (the holder may be another
// process), up to its time limit. The background writer lets a waiting save go first.
class WriteLockHandoff
{
public:
    // Installs the busy handler on the foreground connection `db` (one per handoff);
    // `limit` is how long one statement may wait for the lock.
    void install(sqlite3 *db, std::chrono::milliseconds limit);
    // The background writer ended a write transaction (committed or rolled back).
    void released();
    // Called by the background writer before a transaction: returns once the foreground
    // connection is no longer waiting for the lock, or after `limit`.
    void yieldToForeground(std::chrono::milliseconds limit);
    // Whether the foreground connection is waiting for the lock now; cheap enough for
    // a progress handler.
    bool foregroundWaiting() const { return m_waiting.load(std::memory_order_relaxed); }

private:
    static int onBusy(void *handoff, int attempt);

    std::mutex m_mutex;
    std::condition_variable m_changed;
    unsigned long long m_releases = 0;
    std::chrono::milliseconds m_limit {};
    std::chrono::steady_clock::time_point m_waitingSince;
    std::chrono::steady_clock::time_point m_lastTry;
    std::atomic<bool> m_waiting = false;
};

} // namespace glintmere
