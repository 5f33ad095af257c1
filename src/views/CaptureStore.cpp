#include "views/CaptureStore.h"

namespace glintmere {

bool CaptureStore::matches(const SliceRow &row, const QString &searchText) const
{
    if (searchText.isEmpty())
        return true;
    const QList<SliceRow> page = slicesPage(searchText, SliceKey{row.timestamp, row.id + 1}, 1);
    return !page.isEmpty() && page.first().id == row.id;
}

std::optional<SliceRow> CaptureStore::previousInTime(const QString &searchText, SliceKey key) const
{
    const QList<SliceRow> page = slicesPage(searchText, key, 1);
    if (page.isEmpty())
        return std::nullopt;
    return page.first();
}

} // namespace glintmere
