#include "views/StoreCaptures.h"

#include "store/Database.h"
#include "store/Persistence.h"

namespace glintmere {

StoreCaptures::StoreCaptures(PersistenceController &store, QObject *parent)
    : CaptureStore(parent)
    , m_store(store)
{
    connect(&m_store, &PersistenceController::sliceSaved, this, &CaptureStore::sliceSaved);
}

Expected<QList<SliceRow>> StoreCaptures::slicesPage(const QString &searchText, std::optional<SliceKey> after, int limit) const
{
    return m_store.container().slicesPage(searchText, after, limit);
}

Expected<QList<DayRow>> StoreCaptures::daysPage(const QString &searchText, std::optional<QDate> before, int limit) const
{
    return m_store.container().daysPage(searchText, before, limit);
}

Expected<QStringList> StoreCaptures::tagTexts(qint64 sliceId) const
{
    return m_store.container().tagTexts(sliceId);
}

} // namespace glintmere
