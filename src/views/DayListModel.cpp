#include "views/DayListModel.h"

#include "views/CaptureStore.h"

#include <QDateTime>
#include <QSet>

#include <algorithm>

namespace glintmere {

DayListModel::DayListModel(QObject *parent)
    : PagedCaptureModel(pageSize, parent)
{
}

int DayListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant DayListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const DayRow &row = m_rows.at(index.row());
    switch (role) {
    case DayStartRole:
        return row.start;
    case CaptureCountRole:
        return row.count;
    case ImageUrlRole:
        return row.newest.uri;
    case NewestSliceIdRole:
        return row.newest.id;
    default:
        return {};
    }
}

QHash<int, QByteArray> DayListModel::roleNames() const
{
    return {{DayStartRole, "dayStart"}, {CaptureCountRole, "captureCount"}, {ImageUrlRole, "imageUrl"},
            {NewestSliceIdRole, "newestSliceId"}};
}

qsizetype DayListModel::readNextPage(int limit)
{
    if (!store())
        return 0;
    std::optional<QDate> before;
    if (!m_rows.isEmpty())
        before = m_rows.last().day;
    const QList<DayRow> page = store()->daysPage(searchText(), before, limit);
    appendRows(m_rows, page);
    return page.size();
}

void DayListModel::captureSaved(const SliceRow &saved)
{
    const QDate day = QDateTime::fromSecsSinceEpoch(saved.timestamp).date();
    const auto place = std::lower_bound(m_rows.cbegin(), m_rows.cend(), day,
                                        [](const DayRow &row, const QDate &d) { return row.day > d; });
    if (place == m_rows.cend() && !isExhausted())
        return;
    if (!store()->matches(saved, searchText()))
        return;
    // Ask the store for that one day again: its count and newest capture.
    const QList<DayRow> fresh = store()->daysPage(searchText(), day.addDays(1), 1);
    if (fresh.isEmpty() || fresh.first().day != day)
        return;
    const qsizetype at = place - m_rows.cbegin();
    if (place != m_rows.cend() && place->day == day) {
        m_rows[at] = fresh.first();
        emit dataChanged(index(int(at)), index(int(at)));
        return;
    }
    insertRow(m_rows, at, fresh.first());
}

void DayListModel::capturesRemoved(const QList<SliceKey> &keys)
{
    QSet<QDate> touched;
    for (const SliceKey &key : keys)
        touched.insert(QDateTime::fromSecsSinceEpoch(key.timestamp).date());
    // Each loaded day that lost captures is read again: its count and its newest
    // capture change, and a day with none left goes.
    QSet<QDate> emptied;
    for (qsizetype at = 0; at < m_rows.size(); ++at) {
        const QDate day = m_rows.at(at).day;
        if (!touched.contains(day))
            continue;
        const QList<DayRow> fresh = store()->daysPage(searchText(), day.addDays(1), 1);
        if (fresh.isEmpty() || fresh.first().day != day) {
            emptied.insert(day);
            continue;
        }
        m_rows[at] = fresh.first();
        emit dataChanged(index(int(at)), index(int(at)));
    }
    if (!emptied.isEmpty())
        removeRows<DayRow>(m_rows, [&](const DayRow &row) { return emptied.contains(row.day); });
}

} // namespace glintmere
