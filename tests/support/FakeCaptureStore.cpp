#include "FakeCaptureStore.h"

#include "SearchReference.h"

#include <algorithm>

using glintmere::DayRow;
using glintmere::Expected;
using glintmere::SliceKey;
using glintmere::SliceRow;

qint64 FakeCaptureStore::addQuietly(const QDateTime &time, const QStringList &tags, const QUrl &uri)
{
    SliceRow row{m_captures.size() + 1, time.toSecsSinceEpoch(), uri};
    m_captures.append({row, tags});
    return row.id;
}

qint64 FakeCaptureStore::add(const QDateTime &time, const QStringList &tags, const QUrl &uri)
{
    const qint64 id = addQuietly(time, tags, uri);
    emit sliceSaved(m_captures.last().row);
    return id;
}

QList<FakeCaptureStore::Capture> FakeCaptureStore::matching(const QString &searchText) const
{
    QList<Capture> result;
    for (const Capture &capture : m_captures) {
        if (SearchReference::matches(capture.tags, searchText))
            result.append(capture);
    }
    std::sort(result.begin(), result.end(), [](const Capture &a, const Capture &b) {
        return a.row.timestamp != b.row.timestamp ? a.row.timestamp > b.row.timestamp : a.row.id > b.row.id;
    });
    return result;
}

Expected<QList<SliceRow>> FakeCaptureStore::slicesPage(const QString &searchText, std::optional<SliceKey> after,
                                                       int limit) const
{
    ++m_pageRequests;
    if (!m_readError.isEmpty())
        return Expected<QList<SliceRow>>::failure(m_readError);
    QList<SliceRow> page;
    for (const Capture &capture : matching(searchText)) {
        const SliceKey key = capture.row.key();
        if (after && (key.timestamp > after->timestamp || (key.timestamp == after->timestamp && key.id >= after->id)))
            continue;
        if (page.size() == limit)
            break;
        page.append(capture.row);
    }
    return page;
}

Expected<QList<DayRow>> FakeCaptureStore::daysPage(const QString &searchText, std::optional<QDate> before, int limit) const
{
    ++m_pageRequests;
    if (!m_readError.isEmpty())
        return Expected<QList<DayRow>>::failure(m_readError);
    QList<DayRow> days;
    for (const Capture &capture : matching(searchText)) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(capture.row.timestamp);
        const QDate day = local.date();
        if (before && day >= *before)
            continue;
        if (!days.isEmpty() && days.last().day == day) {
            ++days.last().count;
            continue;
        }
        if (days.size() == limit)
            break;
        days.append(DayRow{day, day.startOfDay(), 1, capture.row});
    }
    return days;
}

Expected<QStringList> FakeCaptureStore::tagTexts(qint64 sliceId) const
{
    if (!m_readError.isEmpty())
        return Expected<QStringList>::failure(m_readError);
    for (const Capture &capture : m_captures) {
        if (capture.row.id == sliceId)
            return capture.tags;
    }
    return QStringList();
}
