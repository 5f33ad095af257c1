#include "views/CaptureStore.h"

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

} // namespace glintmere
