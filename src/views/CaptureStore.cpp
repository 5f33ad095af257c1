#include "views/CaptureStore.h"

#include "views/PendingDeletion.h"

namespace glintmere {

CaptureStore::CaptureStore(QObject *parent)
    : QObject(parent)
    , m_deletion(new PendingDeletion(*this, this))
{
}

void CaptureStore::carryOutDeletionLater(quint64 handle)
{
    const auto deleted = carryOutDeletion(handle);
    if (!deleted)
        emit deletionFailed(deleted.error());
}

void CaptureStore::holdDeletionLater(const DeletionScope &scope, HeldAnswer done)
{
    done(holdDeletion(scope));
}

void CaptureStore::countToDeleteLater(const DeletionScope &scope, CountAnswer done)
{
    done(countToDelete(scope));
}

void CaptureStore::restoreDeletionLater(quint64 handle)
{
    restoreDeletion(handle);
}

bool CaptureStore::deleteCapture(qint64 sliceId)
{
    return m_deletion->deleteCapture(sliceId);
}

bool CaptureStore::deleteDay(const QDateTime &dayStart)
{
    return m_deletion->deleteDay(dayStart);
}

bool CaptureStore::deleteRecent(int seconds)
{
    return m_deletion->deleteRecent(seconds);
}

QStringList CaptureStore::monitorChoices() const
{
    QStringList choices {tr("All monitors")};
    for (const int monitor : monitorNumbers())
        choices << tr("Monitor %1").arg(monitor);
    return choices;
}

Expected<bool> CaptureStore::matches(const SliceRow &row, const QString &searchText) const
{
    if (searchText.isEmpty())
        return true;
    const auto page = slicesPage(searchText, SliceKey {row.timestamp, row.id + 1}, 1);
    if (!page)
        return Expected<bool>::failure(page.error());
    return !page->isEmpty() && page->first().id == row.id;
}

Expected<std::optional<SliceRow>> CaptureStore::previousInTime(const QString &searchText, SliceKey key) const
{
    using Result = Expected<std::optional<SliceRow>>;
    const auto page = slicesPage(searchText, key, 1);
    if (!page)
        return Result::failure(page.error());
    if (page->isEmpty())
        return Result(std::nullopt);
    return Result(page->first());
}

} // namespace glintmere
