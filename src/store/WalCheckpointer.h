#pragma once

#include "store/SqliteQuery.h"

#include <QString>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace glintmere {

// Copies the write-ahead log back into the store file on a thread of its own, with its
// own connection, so that a save on the main thread never pays for a checkpoint.
// PASSIVE checkpoints never wait for the writer or readers; the writer restarts the
// log from its beginning once a checkpoint has caught up.
class WalCheckpointer
{
public:
    explicit WalCheckpointer(const QString &path);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // Asks for a checkpoint soon; cheap, callable from the writer's commit hook.
    void request();
    // Waits until every request made so far has been served (for tests and tools).
    void drain();

private:
    void run();

    QString m_path;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_served;
    quint64 m_requested = 0;
    quint64 m_done = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace glintmere
