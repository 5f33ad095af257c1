#include "views/CaptureStore.h"

#include "views/ViewsLog.h"

namespace glintmere {

Expected<bool> CaptureStore::matches(const SliceRow &row, const QString &searchText) const
{
    if (searchText.isEmpty())
        return true;
    const auto page = slicesPage(searchText, SliceKey{row.timestamp, row.id + 1}, 1);
    if (!page)
        return Expected<bool>::failure(page.error());
    return !page->isEmpty() && page->first().id == row.id;
}

std::optional<SliceRow> CaptureStore::previousInTime(const QString &searchText, SliceKey key) const
{
    const auto page = slicesPage(searchText, key, 1);
    if (!page) {
        qCWarning(lcViews) << "finding the previous capture:" << page.error();
        return std::nullopt;
    }
    if (page->isEmpty())
        return std::nullopt;
    return page->first();
}

} // namespace glintmere
