// The paged, newest-first reads the views make: captures and days, with a search.
#include "store/CaptureIds.h"
#include "store/Database.h"
#include "store/SliceMatcher.h"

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

Expected<QList<SliceRow>> Database::slicesPage(const QString &searchText, std::optional<SliceKey> after, int limit) const
{
    using Result = Expected<QList<SliceRow>>;
    QList<SliceRow> rows;
    const qint64 highId = after ? qMin(after->id, beyondHighestId) : beyondHighestId;
    const auto ids = SliceMatcher(*this, searchText).newest(lowestId, highId, limit);
    if (!ids)
        return Result::failure(ids.error());
    rows.reserve(ids->size());
    for (const qint64 id : ids.value()) {
        const auto row = sliceRow(id);
        if (!row)
            return Result::failure(row.error());
        if (row.value())
            rows << *row.value();
    }
    return rows;
}

Expected<QList<DayRow>> Database::daysPage(const QString &searchText, std::optional<QDate> before, int limit) const
{
    using namespace captureids;
    using Result = Expected<QList<DayRow>>;
    QList<DayRow> days;
    const SliceMatcher matcher(*this, searchText);
    qint64 highId = beyondHighestId;
    if (before && before->isValid())
        highId = qBound(lowestId, firstIdOfSecond(secondsOf(before->startOfDay())), beyondHighestId);

    // One step per day on screen: the newest match below the bound names the day,
    // then one count over that day's id range.
    while (days.size() < limit) {
        const auto newest = matcher.newest(lowestId, highId, 1);
        if (!newest)
            return Result::failure(newest.error());
        if (newest->isEmpty())
            break;
        const auto row = sliceRow(newest->first());
        if (!row)
            return Result::failure(row.error());
        if (!row.value())
            break;
        const QDate day = QDateTime::fromSecsSinceEpoch(row.value()->timestamp).date();
        const QDateTime start = day.startOfDay();
        const qint64 dayLowId = qMax(lowestId, firstIdOfSecond(secondsOf(start)));
        const qint64 dayHighId = qMin(highId, firstIdOfSecond(secondsOf(day.addDays(1).startOfDay())));
        const auto count = matcher.count(dayLowId, dayHighId);
        if (!count)
            return Result::failure(count.error());
        days << DayRow{day, start, int(qMin<qint64>(count.value(), std::numeric_limits<int>::max())), *row.value()};
        highId = dayLowId;
    }
    return days;
}

} // namespace glintmere
