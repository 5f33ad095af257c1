// The paged, newest-first reads the views make: captures and days, with a search.
#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/SliceMatcher.h"
#include "store/StoreLog.h"

#include <limits>

namespace glintmere {

namespace {

constexpr qint64 lowestId = captureids::firstIdOfSecond(-captureids::secondLimit);
constexpr qint64 beyondHighestId = captureids::firstIdOfSecond(captureids::secondLimit);

qint64 secondsOf(const QDateTime &moment)
{
    return moment.toSecsSinceEpoch();
}

} // namespace

QList<SliceRow> Database::slicesPage(const QString &searchText, std::optional<SliceKey> after, int limit) const
{
    QList<SliceRow> rows;
    const qint64 highId = after ? qMin(after->id, beyondHighestId) : beyondHighestId;
    const auto ids = SliceMatcher(*this, searchText).newest(lowestId, highId, limit);
    if (!ids) {
        qCWarning(lcStore) << "searching captures:" << ids.error();
        return rows;
    }
    rows.reserve(ids->size());
    for (const qint64 id : ids.value()) {
        if (const auto row = sliceRow(id))
            rows << *row;
    }
    return rows;
}

QList<DayRow> Database::daysPage(const QString &searchText, std::optional<QDate> before, int limit) const
{
    using namespace captureids;
    QList<DayRow> days;
    const SliceMatcher matcher(*this, searchText);
    qint64 highId = beyondHighestId;
    if (before && before->isValid())
        highId = qBound(lowestId, firstIdOfSecond(secondsOf(before->startOfDay())), beyondHighestId);

    // One step per day on screen: the newest match below the bound names the day,
    // then one count over that day's id range.
    while (days.size() < limit) {
        const auto newest = matcher.newest(lowestId, highId, 1);
        if (!newest) {
            qCWarning(lcStore) << "paging days:" << newest.error();
            break;
        }
        if (newest->isEmpty())
            break;
        const auto row = sliceRow(newest->first());
        if (!row)
            break;
        const QDate day = QDateTime::fromSecsSinceEpoch(row->timestamp).date();
        const QDateTime start = day.startOfDay();
        const qint64 dayLowId = qMax(lowestId, firstIdOfSecond(secondsOf(start)));
        const qint64 dayHighId = qMin(highId, firstIdOfSecond(secondsOf(day.addDays(1).startOfDay())));
        const auto count = matcher.count(dayLowId, dayHighId);
        if (!count) {
            qCWarning(lcStore) << "counting a day's captures:" << count.error();
            break;
        }
        days << DayRow{day, start, int(qMin<qint64>(count.value(), std::numeric_limits<int>::max())), *row};
        highId = dayLowId;
    }
    return days;
}

} // namespace glintmere
