#include "store/WalCheckpointer.h"

#include "store/StoreLog.h"

namespace glintmere {

WalCheckpointer::WalCheckpointer(const QString &path)
    : m_path(path)
    , m_thread([this] { run(); })
{
}

WalCheckpointer::~WalCheckpointer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WalCheckpointer::request()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_requested;
    }
    m_wake.notify_one();
}

void WalCheckpointer::drain()
{
    std::unique_lock lock(m_mutex);
    const quint64 wanted = m_requested;
    m_served.wait(lock, [&] { return m_done >= wanted || m_stopping; });
}

void WalCheckpointer::run()
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(m_path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    SqliteConnection db(raw);
    if (rc != SQLITE_OK)
        qCWarning(lcStore) << "checkpoint connection:" << sqliteErrorText(db.get(), rc);

    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stopping || m_requested != m_done; });
        if (m_stopping)
            break;
        const quint64 serving = m_requested;
        lock.unlock();
        if (rc == SQLITE_OK) {
            // A connection that has read nothing yet has no log open and would check
            // nothing in; a read opens it.
            sqlite3_exec(db.get(), "SELECT 1 FROM sqlite_schema LIMIT 1", nullptr, nullptr, nullptr);
            const int result = sqlite3_wal_checkpoint_v2(db.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            if (result != SQLITE_OK && result != SQLITE_BUSY)
                qCWarning(lcStore) << "checkpoint:" << sqliteErrorText(db.get(), result);
        }
        lock.lock();
        m_done = serving;
        m_served.notify_all();
    }
    m_served.notify_all();
}

} // namespace glintmere
