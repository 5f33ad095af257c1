#include "store/StoreDamage.h"

#include <sqlite3.h>

namespace glintmere {

bool StoreDamage::isDamage(int resultCode)
{
    const int primary = resultCode & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool StoreDamage::note(int resultCode, const QString &error)
{
    if (!isDamage(resultCode))
        return false;
    std::function<void(const QString &)> observer;
    {
        const std::lock_guard lock(m_mutex);
        if (!m_reason.isEmpty())
            return true;
        m_reason = error;
        observer = m_observer;
    }
    if (observer)
        observer(error);
    return true;
}

QString StoreDamage::reason() const
{
    const std::lock_guard lock(m_mutex);
    return m_reason;
}

void StoreDamage::setObserver(std::function<void(const QString &)> observer)
{
    const std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

} // namespace glintmere
