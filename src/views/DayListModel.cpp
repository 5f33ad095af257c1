#include "views/DayListModel.h"

#include "views/CaptureStore.h"

#include <QDateTime>

#include <algorithm>

namespace glintmere {

DayListModel::DayListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void DayListModel::setStore(CaptureStore *store)
{
    if (m_store == store)
        return;
    if (m_store)
        disconnect(m_store, nullptr, this, nullptr);
    m_store = store;
    if (m_store)
        connect(m_store, &CaptureStore::sliceSaved, this, &DayListModel::refreshDayOf);
    reload();
    emit storeChanged();
}

void DayListModel::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    reload();
    emit searchTextChanged();
}

void DayListModel::reload()
{
    // The first page is part of the reset, so that a view shows something before
    // it asks for more.
    beginResetModel();
    m_rows.clear();
    if (m_store) {
        m_rows = m_store->daysPage(m_searchText, std::nullopt, pageSize);
        m_exhausted = m_rows.size() < pageSize;
    } else {
        m_exhausted = true;
    }
    endResetModel();
    emit countChanged();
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

bool DayListModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !m_exhausted;
}

void DayListModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    std::optional<QDate> before;
    if (!m_rows.isEmpty())
        before = m_rows.last().day;
    const QList<DayRow> page = m_store->daysPage(m_searchText, before, pageSize);
    m_exhausted = page.size() < pageSize;
    if (page.isEmpty())
        return;
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size() + page.size() - 1));
    m_rows.append(page);
    endInsertRows();
    emit countChanged();
}

void DayListModel::refreshDayOf(const SliceRow &saved)
{
    const QDate day = QDateTime::fromSecsSinceEpoch(saved.timestamp).date();
    const auto place = std::lower_bound(m_rows.cbegin(), m_rows.cend(), day,
                                        [](const DayRow &row, const QDate &d) { return row.day > d; });
    if (place == m_rows.cend() && !m_exhausted)
        return;
    if (!m_store->matches(saved, m_searchText))
        return;
    // Ask the store for that one day again: its count and newest capture.
    const QList<DayRow> fresh = m_store->daysPage(m_searchText, day.addDays(1), 1);
    if (fresh.isEmpty() || fresh.first().day != day)
        return;
    const int at = int(place - m_rows.cbegin());
    if (place != m_rows.cend() && place->day == day) {
        m_rows[at] = fresh.first();
        emit dataChanged(index(at), index(at));
        return;
    }
    beginInsertRows({}, at, at);
    m_rows.insert(at, fresh.first());
    endInsertRows();
    emit countChanged();
}

} // namespace glintmere
