#include "views/DayListModel.h"

#include "views/CapturePictures.h"
#include "views/CaptureStore.h"
#include "views/ViewsLog.h"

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
        return pictureUrl((row.shown.id != 0 ? row.shown : row.newest).uri);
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

std::optional<QString> DayListModel::readPage(int limit, bool fromStart)
{
    std::optional<QDate> before;
    if (!fromStart && !m_rows.isEmpty())
        before = m_rows.last().day;
    const auto page = store()->daysPage(searchText(), before, limit);
    if (!page)
        return page.error();
    if (fromStart)
        replaceRows(m_rows, page.value());
    else
        appendRows(m_rows, page.value());
    return std::nullopt;
}

void DayListModel::captureSaved(const SliceRow &saved)
{
    const QDate day = QDateTime::fromSecsSinceEpoch(saved.timestamp).date();
    const auto place = std::lower_bound(
        m_rows.cbegin(), m_rows.cend(), day, [](const DayRow &row, const QDate &d) { return row.day > d; });
    if (place == m_rows.cend() && !isExhausted())
        return;
    const auto matches = store()->matches(saved, searchText());
    if (!matches) {
        qCWarning(lcViews) << "a new capture is not counted: reading its day failed:" << matches.error();
        return;
    }
    if (matches.value())
        refreshDay(day);
}

void DayListModel::refreshDay(const QDate &day)
{
    const auto place = std::lower_bound(
        m_rows.cbegin(), m_rows.cend(), day, [](const DayRow &row, const QDate &d) { return row.day > d; });
    // Past the loaded days it arrives with a later page.
    if (place == m_rows.cend() && !isExhausted())
        return;
    // Ask the store for that one day again: its count and newest capture.
    const auto fresh = store()->daysPage(searchText(), day.addDays(1), 1);
    if (!fresh) {
        qCWarning(lcViews) << "a day's new captures are not counted: reading it failed:" << fresh.error();
        return;
    }
    if (fresh->isEmpty() || fresh->first().day != day)
        return;
    const DayRow &freshDay = fresh->first();
    const qsizetype at = place - m_rows.cbegin();
    if (place != m_rows.cend() && place->day == day) {
        m_rows[at] = freshDay;
        emit dataChanged(index(int(at)), index(int(at)));
        return;
    }
    insertRow(m_rows, at, freshDay);
}

void DayListModel::capturesRestored(const QList<SliceKey> &keys)
{
    QSet<QDate> days;
    for (const SliceKey &key : keys)
        days.insert(QDateTime::fromSecsSinceEpoch(key.timestamp).date());
    for (const QDate &day : std::as_const(days))
        refreshDay(day);
}

void DayListModel::capturesMoved(const QList<SliceKey> &keys)
{
    relocateRows<DayRow>(
        m_rows, keys, [](DayRow &row) -> SliceRow & { return row.newest; }, ImageUrlRole);
    relocateRows<DayRow>(
        m_rows, keys, [](DayRow &row) -> SliceRow & { return row.shown; }, ImageUrlRole);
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
        const auto fresh = store()->daysPage(searchText(), day.addDays(1), 1);
        if (!fresh) {
            qCWarning(lcViews) << "a day that lost captures keeps its row: reading it again failed:" << fresh.error();
            continue;
        }
        if (fresh->isEmpty() || fresh->first().day != day) {
            emptied.insert(day);
            continue;
        }
        m_rows[at] = fresh->first();
        emit dataChanged(index(int(at)), index(int(at)));
    }
    if (!emptied.isEmpty())
        removeRows<DayRow>(m_rows, [&](const DayRow &row) { return emptied.contains(row.day); });
}

} // namespace glintmere
