#pragma once

#include <QString>

#include <functional>
#include <mutex>

namespace glintmere {

// Damage SQLite met in one store: a page that is not what it should be
// (SQLITE_CORRUPT, in the text index too) or a file that is no store (SQLITE_NOTADB).
// Whichever of the store's connections meets it notes it here, from any thread: a read
// of the views or a search on the main connection, the upkeep's merge of the text
// index and its check of the index. The first reason is kept (a damaged store stays
// damaged until it is rebuilt); the observer hears of it once, on the noting thread.
class StoreDamage
{
public:
    static bool isDamage(int resultCode);

    // Notes `error` when `resultCode` is damage; returns whether it was.
    bool note(int resultCode, const QString &error);
    // Empty while no damage was met.
    QString reason() const;
    void setObserver(std::function<void(const QString &reason)> observer);

private:
    mutable std::mutex m_mutex;
    QString m_reason;
    std::function<void(const QString &)> m_observer;
};

} // namespace glintmere
