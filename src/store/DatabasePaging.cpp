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

Expected<QList<SliceRow>> Database::slicesPage(
    const SearchQuery &search, std::optional<SliceKey> after, int limit) const
{
    const qint64 highId = after ? qMin(after->id, beyondHighestId) : beyondHighestId;
    return newestRows(search, lowestId, highId, limit);
}

Expected<QList<SliceRow>> Database::slicesInSpan(
    const SearchQuery &search, qint64 firstSecond, qint64 lastSecond, int limit) const
{
    using namespace captureids;
    firstSecond = qBound(-secondLimit, firstSecond, secondLimit);
    lastSecond = qBound(-secondLimit, lastSecond, secondLimit - 1);
    if (lastSecond < firstSecond)
        return QList<SliceRow>();
    return newestRows(search, firstIdOfSecond(firstSecond), firstIdOfSecond(lastSecond + 1), limit);
}

Expected<QList<SliceRow>> Database::newestRows(const SearchQuery &search, qint64 lowId, qint64 highId, int limit) const
{
    using Result = Expected<QList<SliceRow>>;
    QList<SliceRow> rows;
    const auto ids = SliceMatcher(*this, search).newest(lowId, highId, limit);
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

Expected<QList<SliceKey>> Database::sliceKeys(const SearchQuery &search, qint64 firstSecond, qint64 endSecond) const
{
    using namespace captureids;
    QList<SliceKey> keys;
    firstSecond = qBound(-secondLimit, firstSecond, secondLimit);
    endSecond = qBound(-secondLimit, endSecond, secondLimit);
    if (endSecond <= firstSecond)
        return keys;
    const auto ids
        = SliceMatcher(*this, search)
              .newest(firstIdOfSecond(firstSecond), firstIdOfSecond(endSecond), std::numeric_limits<int>::max());
    if (!ids)
        return Expected<QList<SliceKey>>::failure(ids.error());
    // An id carries its capture second, so no row needs reading.
    keys.reserve(ids->size());
    for (auto id = ids->crbegin(); id != ids->crend(); ++id)
        keys << SliceKey {secondOfId(*id), *id};
    return keys;
}

Expected<std::optional<SliceRow>> Database::nextInTime(const SearchQuery &search, SliceKey key) const
{
    using Result = Expected<std::optional<SliceRow>>;
    // The matcher walks newest first only. Widen a window above `key` until it holds
    // a match (the next one is usually close), then halve the part below the oldest
    // match known until nothing is left under it: a few dozen one-row probes at most.
    const SliceMatcher matcher(*this, search);
    qint64 low = qBound(lowestId, key.id + 1, beyondHighestId);
    qint64 span = captureids::firstIdOfSecond(3600);
    std::optional<qint64> oldest;
    while (!oldest && low < beyondHighestId) {
        const qint64 high = beyondHighestId - low > span ? low + span : beyondHighestId;
        const auto probe = matcher.newest(low, high, 1);
        if (!probe)
            return Result::failure(probe.error());
        if (!probe->isEmpty())
            oldest = probe->first();
        else
            low = high;
        span = span > (beyondHighestId - lowestId) / 8 ? beyondHighestId - lowestId : span * 8;
    }
    if (!oldest)
        return Result(std::nullopt);
    while (low < *oldest) {
        const qint64 middle = low + (*oldest - low + 1) / 2;
        const auto probe = matcher.newest(low, middle, 1);
        if (!probe)
            return Result::failure(probe.error());
        if (probe->isEmpty())
            low = middle;
        else
            oldest = probe->first();
    }
    return sliceRow(*oldest);
}

Expected<QList<DayRow>> Database::daysPage(const SearchQuery &search, std::optional<QDate> before, int limit) const
{
    using namespace captureids;
    using Result = Expected<QList<DayRow>>;
    QList<DayRow> days;
    const SliceMatcher matcher(*this, search);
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
        DayRow dayRow {day, start, int(qMin<qint64>(count.value(), std::numeric_limits<int>::max())), *row.value()};
        // A search's day shows its newest match, which holds what was looked for; so
        // does a day of one app or one monitor (the picture must be of that one).
        if (search.text.isEmpty() && search.app.isEmpty() && search.monitor == 0) {
            const auto shown = dayPicture(dayLowId, dayHighId);
            if (!shown)
                return Result::failure(shown.error());
            if (shown.value())
                dayRow.shown = *shown.value();
        }
        days << dayRow;
        highId = dayLowId;
    }
    return days;
}

Expected<std::optional<SliceRow>> Database::dayPicture(qint64 lowId, qint64 highId) const
{
    using Result = Expected<std::optional<SliceRow>>;
    // Both steps walk the app index over the day's ids: a count per app, then the
    // middle capture of the most common one.
    auto apps = query("SELECT app_id, count(*) AS n FROM capture_window WHERE slice_id >= ?1 AND slice_id < ?2 "
                      "GROUP BY app_id ORDER BY n DESC, app_id LIMIT 1");
    apps.bind(1, lowId).bind(2, highId);
    if (!apps.next())
        return apps.ok() ? Result(std::nullopt) : Result::failure(apps.error());
    const qint64 app = apps.int64(0);
    const qint64 captures = apps.int64(1);
    auto middle = query("SELECT slice_id FROM capture_window WHERE app_id = ?1 AND slice_id >= ?2 AND slice_id < ?3 "
                        "ORDER BY slice_id LIMIT 1 OFFSET ?4");
    middle.bind(1, app).bind(2, lowId).bind(3, highId).bind(4, captures / 2);
    if (!middle.next())
        return middle.ok() ? Result(std::nullopt) : Result::failure(middle.error());
    return slice(middle.int64(0));
}

} // namespace glintmere
